#include "model/system/edge_vector.h"

#include "model/system/edge.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

using model::testing::Network;

namespace {

// Edges to build vectors from (the vectors only hold their addresses).
struct Edges
{
    Edges()
    {
        auto p = net.process("P", 2);
        Location* a = net.location(*p, "A");
        Location* b = net.location(*p, "B");
        for (int k = 0; k < 3; ++k)
            all.push_back(net.edge(*p, a, b));
        clearEdgeVectorTable();
    }
    ~Edges() { clearEdgeVectorTable(); }

    const Edge* operator[](std::size_t k) const { return all[k].get(); }

    Network net;
    std::vector<std::shared_ptr<Edge>> all;
};

TEST(EdgeVector, EqualContentsInternToOneAddress)
{
    Edges e;
    const Edge* first[] = {e[0], e[1], nullptr};
    const Edge* second[] = {e[0], e[1], nullptr};
    const Edge* swapped[] = {e[1], e[0], nullptr};
    const Edge* const* interned = internEdgeVector(first);
    EXPECT_NE(interned, first);
    EXPECT_EQ(internEdgeVector(second), interned);
    EXPECT_NE(internEdgeVector(swapped), interned);
    EXPECT_EQ(edgeVectorTableSize(), 2u);
    EXPECT_EQ(edgeVectorSize(interned), 3u);
    EXPECT_TRUE(edgeVectorEquals(interned, second));
    EXPECT_FALSE(edgeVectorEquals(interned, swapped));
    EXPECT_EQ(edgeVectorHash(first), edgeVectorHash(second));
}

TEST(EdgeVector, TheEmptyVectorIsControllable)
{
    Edges e;
    const Edge* empty[] = {nullptr};
    const Edge* const* interned = internEdgeVector(empty);
    EXPECT_EQ(edgeVectorSize(interned), 1u);
    EXPECT_TRUE(edgeVectorIsEmpty(interned));
    EXPECT_TRUE(edgeVectorIsControllable(interned));
    e.all[1]->controllable = false;
    const Edge* mixed[] = {e[0], e[1], nullptr};
    EXPECT_FALSE(edgeVectorIsControllable(mixed));
}

TEST(EdgeVector, ClearingForgetsEveryCopy)
{
    Edges e;
    const Edge* vector[] = {e[2], nullptr};
    internEdgeVector(vector);
    const Edge* other[] = {e[0], nullptr};
    internEdgeVector(other);
    clearEdgeVectorTable();
    EXPECT_EQ(edgeVectorTableSize(), 0u);
    const Edge* const* again = internEdgeVector(vector);
    EXPECT_EQ(edgeVectorTableSize(), 1u);
    EXPECT_TRUE(edgeVectorEquals(again, vector));
}

TEST(EdgeVector, LookupsSurviveTheTableGrowing)
{
    Edges e;
    // Distinct vectors of fake addresses (never dereferenced): more than 8192 of them.
    constexpr std::uintptr_t count = 20000;
    std::vector<std::vector<const Edge*>> vectors;
    std::vector<const Edge* const*> interned;
    for (std::uintptr_t k = 1; k <= count; ++k) {
        vectors.push_back({reinterpret_cast<const Edge*>(k * 8), reinterpret_cast<const Edge*>(k * 8 + 8), nullptr});
        interned.push_back(internEdgeVector(vectors.back().data()));
    }
    EXPECT_EQ(edgeVectorTableSize(), count);
    for (std::size_t k = 0; k < vectors.size(); ++k) {
        std::vector<const Edge*> copy = vectors[k];
        ASSERT_EQ(internEdgeVector(copy.data()), interned[k]) << k;
    }
    EXPECT_EQ(edgeVectorTableSize(), count);
}

TEST(EdgeVector, PrintsEachEdgeOnItsOwnLine)
{
    Edges e;
    const Edge* vector[] = {e[0], e[1], nullptr};
    std::ostringstream out;
    printEdgeVector(out, vector);
    EXPECT_EQ(out.str(), "P.A->P.B { , tau,  }\nP.A->P.B { , tau,  }\n");
}

}  // namespace
