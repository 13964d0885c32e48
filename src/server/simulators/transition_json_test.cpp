/*
 * Exercises the JSON form of transitions on a small system built by hand. The fixture creates the
 * processes and edges; write gives the text of a transition, and read runs both reading stages,
 * parsing and then resolving against the same system. Transitions are compared by pointer, which
 * works because both sides come from internEdgeVector. Failures are compared by message through
 * readError.
 */
#include "server/simulators/transition_json.h"

#include "model/system/edge_vector.h"
#include "model/system/process.h"
#include "model/system/system.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Two processes: P (index 0) with an edge of two model edges and an edge with select values
// stored out of order, Q (index 1) with one plain edge.
class TransitionJsonTest : public ::testing::Test
{
protected:
    TransitionJsonTest()
    {
        p = std::make_shared<Process>();
        q = std::make_shared<Process>();
        // The order matters: the expected texts rely on P having index 0 and Q index 1.
        system.addProcess(p, false);
        system.addProcess(q, false);
        combined = addEdge(*p, {{4, {}}, {2, {7}}});
        unordered = addEdge(*p, {{5, {3, 1}}});
        plain = addEdge(*q, {{0, {}}});
    }

    std::shared_ptr<Edge> addEdge(Process& process, std::vector<EdgePart> parts)
    {
        auto edge = std::make_shared<Edge>(nullptr, nullptr);
        edge->setProcess(&process);
        // Parts are pushed to the front, so walking them backwards keeps the given order: for {4,
        // 2}, 2 goes in first and 4 lands before it.
        for (auto part = parts.rbegin(); part != parts.rend(); ++part)
            edge->parts.push_front(*part);
        process.edges.push_back(edge);
        return edge;
    }

    std::string write(const Edge* const* transition)
    {
        std::ostringstream out;
        json_writer writer(out);
        writer.write_object([&](json_writer& fields) { writeTransitionField(fields, "edges", transition); });
        // Flushed before the stream is read, as the writer may still hold output.
        writer.flush();
        return out.str();
    }

    const Edge* const* read(const std::string& text)
    {
        std::istringstream in(text);
        json_reader reader(in);
        // readTransitionsField reads one member, so the enclosing object is opened and closed
        // here.
        reader.begin_object();
        std::vector<std::vector<EdgeRecord>> edges;
        readTransitionsField(reader, "edges", edges);
        reader.end_object();
        return resolveTransition(edges, system);
    }

    // Gives the exception's message, or "no error" on success, so one table can hold refused and
    // accepted texts alike.
    std::string readError(const std::string& text)
    {
        try {
            read(text);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    System system;
    std::shared_ptr<Process> p, q;
    std::shared_ptr<Edge> combined, unordered, plain;
};

TEST_F(TransitionJsonTest, EdgesAreWrittenInVectorOrderWithTheirPartsAndReadBackAsTheSameTransition)
{
    const Edge* edges[] = {combined.get(), plain.get(), nullptr};
    const Edge* const* transition = internEdgeVector(edges);
    const std::string text = write(transition);
    EXPECT_EQ(text,
              "{\"edges\":[{\"parts\":[{\"procnum\":0,\"eid\":4,\"sel_vals\":[]},{\"procnum\":0,\"eid\":2,\"sel_vals\":[7]}]},"
              "{\"parts\":[{\"procnum\":1,\"eid\":0,\"sel_vals\":[]}]}]}");
    EXPECT_EQ(read(text), transition);
}

TEST_F(TransitionJsonTest, SelectValuesStoredOutOfOrderReadBack)
{
    const Edge* edges[] = {unordered.get(), nullptr};
    const Edge* const* transition = internEdgeVector(edges);
    EXPECT_EQ(read(write(transition)), transition);
}

TEST_F(TransitionJsonTest, PartsMayComeInEitherOrderAndTheEmptyArrayIsTheEmptyTransition)
{
    const Edge* edges[] = {combined.get(), nullptr};
    // The parts arrive as 2 then 4, while `combined` stores 4 then 2. The Infinity is read as 0,
    // so both parts name P.
    EXPECT_EQ(read("{\"edges\":[{\"parts\":[{\"procnum\":0,\"eid\":2,\"sel_vals\":[7]},"
                   "{\"procnum\":Infinity,\"eid\":4,\"sel_vals\":[]}]}]}"),
              internEdgeVector(edges));
    const Edge* none[] = {nullptr};
    EXPECT_EQ(read("{\"edges\":[ ]}"), internEdgeVector(none));
}

TEST_F(TransitionJsonTest, MalformedOrUnknownEdgesAreRefused)
{
    // Process 2 is past the last index, 1; 4294967296 exceeds the 32-bit signed maximum,
    // 2147483647; Q has edge 0 but no edge 9; and P's edge 5 stores its select values as 3, 1, so
    // 1, 3 does not match. The fraction, the negative number and the absent "procnum" fail
    // earlier, while the text is being parsed.
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"{\"edges\":[{\"parts\":[]}]}", "Invalid edge received"},
        {"{\"edges\":[{\"parts\":[{\"procnum\":2,\"eid\":0,\"sel_vals\":[]}]}]}", "Invalid edge received"},
        {"{\"edges\":[{\"parts\":[{\"procnum\":4294967296,\"eid\":0,\"sel_vals\":[]}]}]}", "Invalid edge received"},
        {"{\"edges\":[{\"parts\":[{\"procnum\":1,\"eid\":9,\"sel_vals\":[]}]}]}", "Invalid edge received"},
        {"{\"edges\":[{\"parts\":[{\"procnum\":0,\"eid\":5,\"sel_vals\":[1,3]}]}]}", "Invalid edge received"},
        {"{\"edges\":[{\"parts\":[{\"procnum\":0.5,\"eid\":0,\"sel_vals\":[]}]}]}", "Expected number"},
        {"{\"edges\":[{\"parts\":[{\"procnum\":-1,\"eid\":0,\"sel_vals\":[]}]}]}", "Expected number"},
        {"{\"edges\":[{\"parts\":[{\"eid\":0,\"sel_vals\":[]}]}]}", "Field name \"procnum\" expected."},
        // Members are read by name, in any order.
        {"{\"edges\":[{\"parts\":[{\"sel_vals\":[],\"eid\":0,\"procnum\":1}]}]}", "no error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readError(c.text), c.error) << c.text;
}

}  // namespace
