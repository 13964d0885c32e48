#include "model/system/location.h"

#include "base/exceptions.h"
#include "model/system/edge.h"
#include "model/system/system.h"

#include <algorithm>

Location::Location(std::int32_t id, std::int32_t processIndex, std::int32_t number, std::string name, bool committed,
                   bool urgent)
    : id(id), number(number), committed(committed), urgent(urgent), name(std::move(name)), processIndex(processIndex)
{}

void Location::accept(ModelVisitor& visitor) { visitor.visitLocation(*this); }

void Location::setInvariant(std::shared_ptr<Expression> expression, TIRNA::expression_t source)
{
    invariant = std::move(expression);
    invariantSource = std::move(source);
}

void Location::setExitRate(std::shared_ptr<Expression> expression, TIRNA::expression_t source)
{
    exponentialRate = std::move(expression);
    exponentialRateSource = std::move(source);
}

void Location::setCostRate(std::shared_ptr<Expression> expression) { costRate = std::move(expression); }

void Location::addClockRate(std::shared_ptr<Expression> clock, std::shared_ptr<Expression> rate, std::int32_t hybrid)
{
    rates.push_back(ClockRate{std::move(clock), std::move(rate), hybrid});
}

void Location::resizeChannelSets(const System&)
{
    urgentReceives.clear();
    urgentSends.clear();
}

void Location::addUrgentEdge(std::shared_ptr<Edge> edge) { urgentEdges.push_back(std::move(edge)); }

void Location::addUrgentBroadcastSend(std::shared_ptr<Edge> edge) { urgentBroadcastSends.push_back(std::move(edge)); }

bool Location::hasUrgentChannels() const noexcept
{
    const auto any = [](const ChannelBitSet& set) {
        return std::any_of(set.begin(), set.end(), [](std::uint32_t word) { return word != 0; });
    };
    return any(urgentReceives) || any(urgentSends);
}

bool Location::urgentChannelsMeet(const Location& other) const noexcept
{
    const auto meet = [](const ChannelBitSet& a, const ChannelBitSet& b) {
        const std::size_t words = std::min(a.size(), b.size());
        for (std::size_t w = 0; w < words; ++w)
            if ((a[w] & b[w]) != 0)
                return true;
        return false;
    };
    return meet(urgentReceives, other.urgentSends) || meet(urgentSends, other.urgentReceives);
}

std::ostream& Location::print(std::ostream& out) const
{
    return out << "{ " << invariantSource.toString(false) << "}" << std::endl;
}

void LocationTable::setLocationCount(std::uint64_t count)
{
    if (count > maximumLocationCount)
        throw LogicError("Cannot handle systems with more than 16777216 locations");
    // Both groups keep their locations at stable addresses without a reservation (the static
    // ones in a deque, the dynamic ones behind owning pointers), so nothing is allocated for
    // locations that may never exist.
}

Location* LocationTable::addLocation(std::int32_t processIndex, std::int32_t number, std::string name, bool committed,
                                     bool urgent, bool dynamic)
{
    if (dynamic) {
        const auto id = static_cast<std::int32_t>(locations.size() + dynamicLocations.size());
        dynamicLocations.push_back(
            std::make_unique<Location>(id, processIndex, number, std::move(name), committed, urgent));
        return dynamicLocations.back().get();
    }
    // A deque keeps every element at its address when it grows at the end.
    const auto id = static_cast<std::int32_t>(locations.size());
    return &locations.emplace_back(id, processIndex, number, std::move(name), committed, urgent);
}

Location* LocationTable::getLocation(std::uint64_t id)
{
    if (id < locations.size())
        return &locations[id];
    return dynamicLocations[id - locations.size()].get();
}
