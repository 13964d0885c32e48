#ifndef VASKEL_SERVER_TRANSITION_JSON_H
#define VASKEL_SERVER_TRANSITION_JSON_H

// Transitions in the client's terms.
//
// A transition is an interned edge vector. The client cannot see compiled edges, so each edge
// travels as the parts it was compiled from: {"parts":[{"procnum":p,"eid":e,"sel_vals":[..]},
// ..]}, the process index, the model edge's number and its select values in stored order. A
// transition is the array of its edges in vector order. Reading gives, per edge object, the
// records that `resolveEdges` turns back into the edge; the values are kept in the order
// received, which is the order the writer sends, so every transition the server writes
// reads back as itself.

#include "model/system/edge.h"
#include "server/protocol/json_reader.h"
#include "server/protocol/json_writer.h"

#include <string_view>
#include <vector>

class System;

// The "parts" array of one edge.
void writeEdgeParts(json_writer& writer, const Edge& edge);

// One member: the key and the transition array (the null-terminated `edges`; null is the
// empty transition).
void writeTransitionField(json_writer& writer, std::string_view key, const Edge* const* edges);

// The member "sel_vals": a list of integers (Infinity gives 0).
void readIntListField(json_reader& reader, std::string_view key, std::vector<std::int32_t>& values);

// The member "parts" of one edge object.
void readEdgePartsField(json_reader& reader, std::string_view key, std::vector<EdgeRecord>& parts);

// One member whose value is an array of edge objects: the parts of each edge in array order.
// An edge object with no parts fails with std::logic_error "Invalid edge received".
void readTransitionsField(json_reader& reader, std::string_view key, std::vector<std::vector<EdgeRecord>>& edges);

// The interned transition that the read edge objects name; an edge that does not exist in
// `system`: std::logic_error "Invalid edge received".
const Edge* const* resolveTransition(const std::vector<std::vector<EdgeRecord>>& edges, System& system);

#endif
