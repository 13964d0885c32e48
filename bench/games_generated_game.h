#ifndef VASKEL_BENCH_GAMES_GENERATED_GAME_H
#define VASKEL_BENCH_GAMES_GENERATED_GAME_H

// The generated game of the game-engine benchmarks: 5 processes of 10 locations each, the
// integer variables u and w and the clocks x and y. State k has the locations given by the
// decimal digits of k / 10, u = k / 10 (plus an offset) and the zone x - y = k % 10, so
// 10^6 states are 10^5 discrete states with 10 zones each, all distinct (the zones of one
// discrete state neither include nor meet each other).

#include "pipeline/test_network.h"

#include <cstdint>
#include <string>
#include <vector>

namespace games_bench {

inline constexpr std::uint32_t processCount = 5;
inline constexpr std::uint32_t locationCount = 10;
inline constexpr std::uint32_t zonesPerDiscrete = 10;

struct GeneratedStates
{
    GeneratedStates()
    {
        x = net.clock("x");
        y = net.clock("y");
        net.variable("u");
        net.variable("w");
        for (std::uint32_t p = 0; p < processCount; ++p) {
            Process* process = net.process("P" + std::to_string(p));
            for (std::uint32_t l = 0; l < locationCount; ++l)
                locations[p][l] = net.location(process, "L" + std::to_string(l));
        }
        const auto dimension = static_cast<dbm::cindex_t>(net.system->clocks.size());
        for (std::uint32_t k = 0; k < zonesPerDiscrete; ++k) {
            dbm::fed_t zone(dimension);
            zone.setInit();
            const auto c = static_cast<std::int32_t>(k);
            zone.addConstraint(x, y, dbm::boundLE(c));
            zone.addConstraint(y, x, dbm::boundLE(-c));
            zones.push_back(zone.front());
        }
        scratch = net.system->newSymbolicState();
    }
    ~GeneratedStates() { System::releaseSymbolicState(scratch); }
    GeneratedStates(const GeneratedStates&) = delete;
    GeneratedStates& operator=(const GeneratedStates&) = delete;

    // State k in the scratch state (`offset` moves the discrete part out of the range of
    // states 0 to 10^6).
    SymbolicState* state(std::uint64_t k, std::int32_t offset = 0)
    {
        std::uint64_t digits = k / zonesPerDiscrete;
        for (std::uint32_t p = 0; p < processCount; ++p, digits /= locationCount)
            scratch->setLocation(p, locations[p][digits % locationCount]);
        scratch->intValues[0] = static_cast<std::int32_t>(digits) + offset;
        scratch->intValues[1] = 0;
        scratch->getFed().assignZone(zones[k % zonesPerDiscrete]);
        return scratch;
    }

    pipeline::testing::TestNetwork net;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    Location* locations[processCount][locationCount] = {};
    std::vector<dbm::zone_t> zones;
    SymbolicState* scratch = nullptr;
};

}  // namespace games_bench

#endif
