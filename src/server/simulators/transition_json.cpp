/*
 * Turns transitions into JSON and back. Writing walks a null-terminated edge vector and emits each
 * edge as its list of parts. Reading has two stages: readTransitionsField parses the text into
 * records and checks number ranges without needing a System, then resolveTransition looks those
 * records up in one and interns the result. Both stages report a bad edge through invalidEdge.
 */
#include "server/simulators/transition_json.h"

#include "model/system/edge_vector.h"
#include "model/system/process.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

[[noreturn]] void invalidEdge()
{
    throw std::logic_error("Invalid edge received");
}

}  // namespace

void writeEdgeParts(json_writer& writer, const Edge& edge)
{
    // An edge without a process is written with index 0. All parts of one edge carry the same
    // number.
    const std::uint64_t processIndex = edge.process != nullptr ? edge.process->index : 0;
    writer.write_array(edge.parts, [processIndex](json_writer& w, const EdgePart& part) {
        w.write_object([&](json_writer& fields) {
            fields.write_field("procnum", processIndex);
            fields.write_field("eid", part.number);
            fields.write_field("sel_vals", [&part](json_writer& values) { values.write_array(part.selectValues); });
        });
    });
}

void writeTransitionField(json_writer& writer, std::string_view key, const Edge* const* edges)
{
    writer.write_field(key, [edges](json_writer& w) {
        w.write_raw('[');
        // A null `edges` and a vector holding just the terminator both skip the loop and give [].
        for (const Edge* const* edge = edges; edge != nullptr && *edge != nullptr; ++edge) {
            if (edge != edges)
                w.write_raw(',');
            w.write_object([edge](json_writer& fields) {
                fields.write_field("parts", [edge](json_writer& parts) { writeEdgeParts(parts, **edge); });
            });
        }
        w.write_raw(']');
    });
}

// Appends to `values` without clearing it first.
void readIntListField(json_reader& reader, std::string_view key, std::vector<std::int32_t>& values)
{
    reader.read_key(key);
    reader.read_array([&] {
        std::int32_t value = 0;
        reader.read_number(value);
        values.push_back(value);
    });
}

void readEdgePartsField(json_reader& reader, std::string_view key, std::vector<EdgeRecord>& parts)
{
    reader.read_key(key);
    reader.read_array([&] {
        reader.begin_object();
        // Read at 64 bits so that 4294967296 arrives whole and meets the range check below; cut to
        // 32 bits it would turn into 0, a valid process index.
        std::uint64_t process = 0;
        std::uint32_t number = 0;
        EdgeRecord record{};
        reader.read_field("procnum", process);
        reader.read_field("eid", number);
        readIntListField(reader, "sel_vals", record.selectValues);
        reader.end_object();
        // Numbers beyond what a compiled system can hold name no edge.
        if (process > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
            number > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            invalidEdge();
        record.processNumber = static_cast<std::int32_t>(process);
        record.edgeNumber = static_cast<std::int32_t>(number);
        parts.push_back(std::move(record));
    });
}

void readTransitionsField(json_reader& reader, std::string_view key, std::vector<std::vector<EdgeRecord>>& edges)
{
    reader.read_key(key);
    reader.read_array([&] {
        reader.begin_object();
        std::vector<EdgeRecord> parts;
        readEdgePartsField(reader, "parts", parts);
        if (parts.empty())
            invalidEdge();
        reader.end_object();
        edges.push_back(std::move(parts));
    });
}

const Edge* const* resolveTransition(const std::vector<std::vector<EdgeRecord>>& edges, System& system)
{
    std::vector<const Edge*> resolved;
    // One slot more than there are edges, for the terminating null. With no edges, that null alone
    // is the empty transition. Just raw pointers are stored, so the edges must be owned elsewhere.
    resolved.reserve(edges.size() + 1);
    for (const auto& parts : edges)
        resolved.push_back(resolveEdges(parts, system).get());
    resolved.push_back(nullptr);
    return internEdgeVector(resolved.data());
}
