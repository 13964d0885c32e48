#ifndef VASKEL_GAMES_PROPERTIES_H
#define VASKEL_GAMES_PROPERTIES_H

// The setProperty keys of the timed-game engine, beside the shared "verifier:" keys of
// pipeline/properties.h. As there, each key is an inline constant array compared by address:
// setters pass these constants and readers compare the pointer with them.
//
// What the value points to, per key:
//   MOLVSTATESET        molv::MolvStateSet*: the game state set the stages work on
//   MOLVDEFAULTSEARCH   std::int32_t: 1 for safety objectives, 0 for the others (the order of
//                       the automatic waiting list)
//   MOLVFORWARDSEARCH   std::uint8_t: the "search-order" option (1 depth-first, else
//                       breadth-first)
//   MOLVBACKWARDSEARCH  std::uint8_t: the "backwards-order" option (0 breadth-first, else
//                       depth-first)
//   MOLVBUCHI           bool: the game has a Büchi objective
//   MOLVGOALCOUNTER     PointerSet*, null for none: entries holding goal states (Büchi)
//   MOLVWINCOUNTER      PointerSet*, null for none: goal entries with a winning part (Büchi)
//   MOLVCOOPERATE       bool: every transition counts as the controller's
//   MOLVFORCE_EXPLORE_ALL  bool: decided predecessors are queued again too
//   BACKPROPAGATEALL    bool: propagate winning and losing zones together
//   STORESTRATEGY       the strategy under construction, null for none
//   POMOLVPWLIST, POMOLVSETGRAPH, POMOLVSTATESTORAGE: the stores of partial-observability
//                       games

namespace molv::key {

inline constexpr char MOLVSTATESET[] = "molv:MOLVSTATESET";
inline constexpr char MOLVDEFAULTSEARCH[] = "molv:MOLVDEFAULTSEARCH";
inline constexpr char MOLVFORWARDSEARCH[] = "molv:MOLVFORWARDSEARCH";
inline constexpr char MOLVBACKWARDSEARCH[] = "molv:MOLVBACKWARDSEARCH";
inline constexpr char MOLVBUCHI[] = "molv:MOLVBUCHI";
inline constexpr char MOLVGOALCOUNTER[] = "molv:MOLVGOALCOUNTER";
inline constexpr char MOLVWINCOUNTER[] = "molv:MOLVWINCOUNTER";
inline constexpr char MOLVCOOPERATE[] = "molv:MOLVCOOPERATE";
inline constexpr char MOLVFORCE_EXPLORE_ALL[] = "molv:MOLVFORCE_EXPLORE_ALL";
inline constexpr char BACKPROPAGATEALL[] = "molv:BACKPROPAGATEALL";
inline constexpr char STORESTRATEGY[] = "molv:STORESTRATEGY";
inline constexpr char POMOLVPWLIST[] = "molv:POMOLVPWLIST";
inline constexpr char POMOLVSETGRAPH[] = "molv:POMOLVSETGRAPH";
inline constexpr char POMOLVSTATESTORAGE[] = "molv:POMOLVSTATESTORAGE";

}  // namespace molv::key

#endif
