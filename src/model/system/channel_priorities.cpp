#include "model/system/channel_priorities.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

// The closure works on a graph of classes and relations: one node per class, then one per
// relation, with an edge from every class of the relation's lower side to the relation and
// from the relation to every class of its higher side. A relation between two large sides so
// costs their sum, not their product, and every walk below is linear in the declarations
// (the chains' entries aside, which the limit bounds).

namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// The targets of node v are targets[first[v]] .. targets[first[v + 1] - 1].
struct Adjacency
{
    std::vector<std::size_t> first;
    std::vector<std::uint32_t> targets;

    const std::uint32_t* begin(std::uint32_t v) const { return targets.data() + first[v]; }
    const std::uint32_t* end(std::uint32_t v) const { return targets.data() + first[v + 1]; }
    std::size_t degree(std::uint32_t v) const { return first[v + 1] - first[v]; }
};

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Adjacency adjacency(std::size_t nodes, const Edges& edges, bool reversed)
{
    Adjacency result;
    result.first.assign(nodes + 1, 0);
    for (const auto& [from, to] : edges)
        ++result.first[(reversed ? to : from) + 1];
    for (std::size_t v = 0; v < nodes; ++v)
        result.first[v + 1] += result.first[v];
    result.targets.resize(edges.size());
    std::vector<std::size_t> next(result.first.begin(), result.first.end() - 1);
    for (const auto& [from, to] : edges)
        result.targets[next[reversed ? to : from]++] = reversed ? from : to;
    return result;
}

std::uint32_t findRoot(std::vector<std::uint32_t>& parent, std::uint32_t v)
{
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

}  // namespace

class ChannelPriorities::Builder
{
public:
    explicit Builder(ChannelPriorities& target) : p(target) {}

    bool run(std::string& message)
    {
        refineClasses();
        linkRelations();
        if (!sortTopologically()) {
            const std::string q = std::to_string(smallestIdOnCycle());
            message = "$Inconsistent_priorities_for_channels " + q + " $and " + q;
            return false;
        }
        findParts();
        assignLevels();
        findLeveledParts();
        if (!coverWithChains(message))
            return false;
        p.total = isTotal();
        return true;
    }

private:
    ChannelPriorities& p;
    std::uint32_t classes = 0;
    std::uint32_t nodes = 0;
    std::vector<std::uint32_t> firstId;  // per class, its smallest id
    Adjacency out;
    Adjacency in;
    std::vector<std::uint32_t> order;  // every node, each after everything below it
    std::vector<std::uint32_t> partOf;  // per node
    std::vector<std::uint32_t> level;   // per class its level; per relation 1 + its lower side's
    std::vector<std::uint8_t> unknownParts;  // parts whose check ran out of its budget

    bool isRelation(std::uint32_t v) const { return v >= classes; }

    // Classes: ids that every relation side names alike, numbered by their smallest id (so
    // the class of id 0 is 0). Each side splits the classes it touches.
    void refineClasses()
    {
        std::vector<std::uint32_t>& classOf = p.classOf;
        classOf.assign(p.idCount, 0);
        std::uint32_t count = 1;
        std::vector<std::uint32_t> splitStamp{0};
        std::vector<std::uint32_t> splitInto{0};
        std::uint32_t stamp = 0;
        const auto split = [&](const std::vector<std::uint32_t>& ids) {
            ++stamp;
            const std::uint32_t firstNew = count;
            for (const std::uint32_t id : ids) {
                const std::uint32_t c = classOf[id];
                if (c >= firstNew)
                    continue;  // named twice on this side
                if (splitStamp[c] != stamp) {
                    splitStamp[c] = stamp;
                    splitInto[c] = count++;
                    splitStamp.push_back(0);
                    splitInto.push_back(0);
                }
                classOf[id] = splitInto[c];
            }
        };
        for (const Relation& relation : p.relations) {
            split(relation.lower);
            split(relation.higher);
        }
        if (p.defaultApplied) {
            for (std::size_t id = 1; id < p.idCount; ++id) {
                if (id < p.namedIds.size() && p.namedIds[id])
                    continue;
                assert(classOf[id] == 0);
                classOf[id] = classOf[0];
            }
        }
        std::vector<std::uint32_t> renumbered(count, none);
        for (std::size_t id = 0; id < p.idCount; ++id) {
            std::uint32_t& c = renumbered[classOf[id]];
            if (c == none) {
                c = classes++;
                firstId.push_back(static_cast<std::uint32_t>(id));
            }
            classOf[id] = c;
        }
    }

    void linkRelations()
    {
        nodes = classes + static_cast<std::uint32_t>(p.relations.size());
        Edges edges;
        std::vector<std::uint32_t> seen(classes, none);
        std::uint32_t stamp = 0;
        for (std::uint32_t r = 0; r < p.relations.size(); ++r) {
            const std::uint32_t hub = classes + r;
            const auto link = [&](const std::vector<std::uint32_t>& ids, bool below) {
                ++stamp;
                for (const std::uint32_t id : ids) {
                    const std::uint32_t c = p.classOf[id];
                    if (seen[c] == stamp)
                        continue;
                    seen[c] = stamp;
                    edges.emplace_back(below ? c : hub, below ? hub : c);
                }
            };
            link(p.relations[r].lower, true);
            link(p.relations[r].higher, false);
        }
        p.relations.clear();
        p.relations.shrink_to_fit();
        out = adjacency(nodes, edges, false);
        in = adjacency(nodes, edges, true);
    }

    // False when the graph has a cycle.
    bool sortTopologically()
    {
        std::vector<std::size_t> waiting(nodes);
        order.reserve(nodes);
        for (std::uint32_t v = 0; v < nodes; ++v) {
            waiting[v] = in.degree(v);
            if (waiting[v] == 0)
                order.push_back(v);
        }
        for (std::size_t i = 0; i < order.size(); ++i)
            for (const std::uint32_t* w = out.begin(order[i]); w != out.end(order[i]); ++w)
                if (--waiting[*w] == 0)
                    order.push_back(*w);
        return order.size() == nodes;
    }

    // The smallest id of a class on a cycle: the classes of the strongly connected parts of
    // more than one node (Tarjan's algorithm, without recursion).
    std::uint32_t smallestIdOnCycle() const
    {
        std::vector<std::uint32_t> index(nodes, none);
        std::vector<std::uint32_t> low(nodes, 0);
        std::vector<std::uint8_t> onStack(nodes, 0);
        std::vector<std::uint32_t> stack;
        struct Frame
        {
            std::uint32_t v;
            const std::uint32_t* next;
        };
        std::vector<Frame> calls;
        std::uint32_t counter = 0;
        std::uint32_t smallest = none;
        const auto enter = [&](std::uint32_t v) {
            index[v] = low[v] = counter++;
            stack.push_back(v);
            onStack[v] = 1;
            calls.push_back({v, out.begin(v)});
        };
        for (std::uint32_t start = 0; start < nodes; ++start) {
            if (index[start] != none)
                continue;
            enter(start);
            while (!calls.empty()) {
                const std::uint32_t v = calls.back().v;
                if (calls.back().next != out.end(v)) {
                    const std::uint32_t w = *calls.back().next++;
                    if (index[w] == none)
                        enter(w);
                    else if (onStack[w] != 0)
                        low[v] = std::min(low[v], index[w]);
                    continue;
                }
                calls.pop_back();
                if (!calls.empty())
                    low[calls.back().v] = std::min(low[calls.back().v], low[v]);
                if (low[v] != index[v])
                    continue;
                const std::size_t bottom = stack.rend() - std::find(stack.rbegin(), stack.rend(), v) - 1;
                const bool cyclic = stack.size() - bottom > 1;
                for (std::size_t i = bottom; i < stack.size(); ++i) {
                    onStack[stack[i]] = 0;
                    if (cyclic && !isRelation(stack[i]))
                        smallest = std::min(smallest, firstId[stack[i]]);
                }
                stack.resize(bottom);
            }
        }
        assert(smallest != none);
        return smallest;
    }

    // Parts: the classes connected through relations, numbered by their smallest class.
    void findParts()
    {
        std::vector<std::uint32_t> parent(nodes);
        for (std::uint32_t v = 0; v < nodes; ++v)
            parent[v] = v;
        for (std::uint32_t v = 0; v < nodes; ++v)
            for (const std::uint32_t* w = out.begin(v); w != out.end(v); ++w)
                parent[findRoot(parent, *w)] = findRoot(parent, v);
        std::vector<std::uint32_t> number(nodes, none);
        partOf.resize(nodes);
        p.places.assign(classes, ClassPlace{});
        for (std::uint32_t v = 0; v < nodes; ++v) {
            std::uint32_t& part = number[findRoot(parent, v)];
            if (part == none) {
                assert(!isRelation(v));
                part = static_cast<std::uint32_t>(p.parts.size());
                p.parts.push_back(Part{});
            }
            partOf[v] = part;
            if (!isRelation(v))
                p.places[v].part = part;
        }
        unknownParts.assign(p.parts.size(), 0);
    }

    // The level of a class: the most classes on a path below it.
    void assignLevels()
    {
        level.assign(nodes, 0);
        for (const std::uint32_t v : order) {
            const std::uint32_t above = isRelation(v) ? level[v] : level[v] + 1;
            for (const std::uint32_t* w = out.begin(v); w != out.end(v); ++w)
                level[*w] = std::max(level[*w], above);
        }
    }

    // A part is a sequence of levels when every class of a level above 0 lies directly above
    // every class of the level below it (then, by transitivity, above every lower level).
    void findLeveledParts()
    {
        // Per part and level, the number of classes.
        std::vector<std::uint32_t> top(p.parts.size(), 0);
        for (std::uint32_t c = 0; c < classes; ++c)
            top[partOf[c]] = std::max(top[partOf[c]], level[c]);
        std::vector<std::size_t> base(p.parts.size() + 1, 0);
        for (std::size_t part = 0; part < p.parts.size(); ++part)
            base[part + 1] = base[part] + top[part] + 1;
        std::vector<std::uint32_t> perLevel(base.back(), 0);
        for (std::uint32_t c = 0; c < classes; ++c)
            ++perLevel[base[partOf[c]] + level[c]];
        const auto classesAt = [&](std::uint32_t part, std::uint32_t l) { return perLevel[base[part] + l]; };

        // Per relation, the classes of its lower side on that side's highest level.
        std::vector<std::uint32_t> atTop(nodes - classes, 0);
        for (std::uint32_t h = classes; h < nodes; ++h)
            for (const std::uint32_t* c = in.begin(h); c != in.end(h); ++c)
                atTop[h - classes] += level[*c] + 1 == level[h] ? 1 : 0;

        // A class under several relations none of which holds the whole level below counts
        // them together; hostile declarations could make that quadratic, so it has a budget,
        // past which the part is left to the chains (and its totality to their count).
        std::size_t budget = 8 * (out.targets.size() + nodes);
        std::vector<std::uint32_t> seen(classes, none);
        for (std::uint32_t y = 0; y < classes; ++y) {
            const std::uint32_t part = partOf[y];
            if (level[y] == 0 || !p.parts[part].leveled)
                continue;
            const std::uint32_t needed = classesAt(part, level[y] - 1);
            bool covered = false;
            for (const std::uint32_t* h = in.begin(y); h != in.end(y) && !covered; ++h)
                covered = level[*h] == level[y] && atTop[*h - classes] == needed;
            if (covered)
                continue;
            std::uint32_t found = 0;
            for (const std::uint32_t* h = in.begin(y); h != in.end(y); ++h) {
                if (level[*h] != level[y])
                    continue;
                if (budget < in.degree(*h)) {
                    unknownParts[part] = 1;
                    break;
                }
                budget -= in.degree(*h);
                for (const std::uint32_t* c = in.begin(*h); c != in.end(*h); ++c) {
                    if (level[*c] + 1 == level[y] && seen[*c] != y) {
                        seen[*c] = y;
                        ++found;
                    }
                }
            }
            if (found != needed)
                p.parts[part].leveled = false;
        }
        for (std::uint32_t c = 0; c < classes; ++c)
            if (p.parts[partOf[c]].leveled)
                p.places[c].order = level[c];
    }

    // Covers each part that is not leveled with chains (each class extends a chain that ends
    // at a class directly below it, when one does), then gives every class of it, for each
    // chain, the first place of the chain above it.
    bool coverWithChains(std::string& message)
    {
        std::vector<std::uint32_t> chains(p.parts.size(), 0);
        std::vector<std::uint8_t> isTail(classes, 0);
        std::vector<std::size_t> cursor(in.first.begin() + classes, in.first.end() - 1);
        for (const std::uint32_t v : order) {
            if (isRelation(v) || p.parts[partOf[v]].leveled)
                continue;
            std::uint32_t below = none;
            for (const std::uint32_t* h = in.begin(v); h != in.end(v) && below == none; ++h) {
                std::size_t& next = cursor[*h - classes];
                for (; next < in.first[*h + 1] && below == none; ++next)
                    if (isTail[in.targets[next]] != 0)
                        below = in.targets[next];
            }
            ClassPlace& place = p.places[v];
            if (below != none) {
                place.chain = p.places[below].chain;
                place.order = p.places[below].order + 1;
                isTail[below] = 0;
            } else {
                place.chain = chains[partOf[v]]++;
                place.order = 0;
            }
            isTail[v] = 1;
        }

        // Entries: the classes' in `chainEntries`, the relations' in a scratch of their own.
        std::uint64_t classEntries = 0;
        std::uint64_t relationEntries = 0;
        std::vector<std::uint64_t> relationOffset(nodes - classes, 0);
        for (std::uint32_t v = 0; v < nodes; ++v) {
            const std::uint32_t width = chains[partOf[v]];
            if (width == 0)
                continue;
            if (isRelation(v)) {
                relationOffset[v - classes] = relationEntries;
                relationEntries += width;
            } else {
                p.places[v].entries = classEntries;
                classEntries += width;
            }
        }
        if (classEntries + relationEntries > maximumChainEntries) {
            message = "Channel priorities too complex: the order of their channels needs more than " +
                      std::to_string(maximumChainEntries) + " entries (classes of channels named alike times the " +
                      "chains that order them)";
            return false;
        }
        p.chainEntries.assign(classEntries, none);
        std::vector<std::uint32_t> relationEntry(relationEntries, none);
        const auto entriesOf = [&](std::uint32_t v) {
            return isRelation(v) ? relationEntry.data() + relationOffset[v - classes]
                                 : p.chainEntries.data() + p.places[v].entries;
        };
        for (auto v = order.rbegin(); v != order.rend(); ++v) {
            const std::uint32_t width = chains[partOf[*v]];
            if (width == 0)
                continue;
            std::uint32_t* mine = entriesOf(*v);
            for (const std::uint32_t* w = out.begin(*v); w != out.end(*v); ++w) {
                const std::uint32_t* theirs = entriesOf(*w);
                for (std::uint32_t chain = 0; chain < width; ++chain)
                    mine[chain] = std::min(mine[chain], theirs[chain]);
                if (!isRelation(*w)) {
                    const ClassPlace& above = p.places[*w];
                    mine[above.chain] = std::min(mine[above.chain], above.order);
                }
            }
        }
        return true;
    }

    // Total: no relation at all, or one part holding every class whose order is a sequence
    // of levels.
    bool isTotal() const
    {
        if (out.targets.empty())
            return true;
        if (p.parts.size() != 1)
            return false;
        if (p.parts[0].leveled)
            return true;
        return unknownParts[0] != 0 && chainsAreLevels();
    }

    // Whether the single part, covered by chains, is a sequence of levels after all: each
    // class lies above exactly the classes of the levels below its own. The classes of a
    // chain below a class are a prefix of the chain.
    bool chainsAreLevels() const
    {
        std::vector<std::vector<std::uint32_t>> members;
        for (std::uint32_t c = 0; c < classes; ++c) {
            const ClassPlace& place = p.places[c];
            if (members.size() <= place.chain)
                members.resize(place.chain + 1);
            if (members[place.chain].size() <= place.order)
                members[place.chain].resize(place.order + 1);
            members[place.chain][place.order] = c;
        }
        std::vector<std::uint64_t> belowLevel;
        for (std::uint32_t c = 0; c < classes; ++c) {
            if (belowLevel.size() <= level[c] + std::size_t{1})
                belowLevel.resize(level[c] + std::size_t{2}, 0);
            ++belowLevel[level[c] + 1];
        }
        for (std::size_t l = 1; l < belowLevel.size(); ++l)
            belowLevel[l] += belowLevel[l - 1];
        for (std::uint32_t y = 0; y < classes; ++y) {
            const ClassPlace& target = p.places[y];
            std::uint64_t below = 0;
            for (const std::vector<std::uint32_t>& chain : members) {
                const auto firstNotBelow = std::partition_point(chain.begin(), chain.end(), [&](std::uint32_t c) {
                    return p.chainEntries[p.places[c].entries + target.chain] <= target.order;
                });
                below += static_cast<std::uint64_t>(firstNotBelow - chain.begin());
            }
            if (below != belowLevel[level[y]])
                return false;
        }
        return true;
    }
};

void ChannelPriorities::reset(std::size_t channelCount)
{
    *this = ChannelPriorities{};
    idCount = channelCount + 1;
}

void ChannelPriorities::addRelation(const std::vector<std::int32_t>& lower, const std::vector<std::int32_t>& higher)
{
    if (lower.empty() || higher.empty())
        return;
    const auto ids = [&](const std::vector<std::int32_t>& list) {
        std::vector<std::uint32_t> kept;
        kept.reserve(list.size());
        for (const std::int32_t id : list)
            if (id >= 0 && static_cast<std::size_t>(id) < idCount)
                kept.push_back(static_cast<std::uint32_t>(id));
        return kept;
    };
    Relation relation{ids(lower), ids(higher)};
    if (!relation.lower.empty() && !relation.higher.empty())
        relations.push_back(std::move(relation));
}

void ChannelPriorities::applyDefault(const std::vector<bool>& named)
{
    namedIds = named;
    defaultApplied = true;
}

bool ChannelPriorities::close(std::string& message)
{
    classOf.clear();
    places.clear();
    parts.clear();
    chainEntries.clear();
    closed = false;
    total = false;
    Builder builder(*this);
    if (!builder.run(message))
        return false;
    if (places.size() == 1)
        classOf = {};
    closed = true;
    return true;
}
