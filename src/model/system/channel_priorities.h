#ifndef VASKEL_MODEL_CHANNEL_PRIORITIES_H
#define VASKEL_MODEL_CHANNEL_PRIORITIES_H

// The channel priority relation of a System: a strict order over the channel ids 0..N (N
// channels; 0 stands for transitions without a channel and for "default"), built from the
// model's priority declarations and closed transitively.
//
// Its cost follows what the declarations write, not the square of the channel count: channels
// that every declaration names alike (the cells of an array named whole, the channels of one
// level, every channel no declaration names) form one class, and the closed order is kept per
// connected part of the classes. A part whose order is a sequence of levels (every class of
// a level below every class of the next, as one declaration makes) keeps a level number per
// class; another part covers its classes with chains and keeps, for each class and chain, the
// first place of the chain above the class. A chain of 100,000 levels then costs a few words
// per level where the closed relation has 5 * 10^9 pairs.
//
// Use: `reset`, then `addRelation` (and `applyDefault`) as the declarations say, then `close`
// once; `isLower` and `isTotal` answer on the closed relation (false before it). Not safe for
// concurrent changes; the closed relation may be read concurrently.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ChannelPriorities
{
public:
    // The most entries the chains of a part that is not a sequence of levels may take: one per
    // class and chain of the part. Declarations that need more are refused by `close`.
    static constexpr std::uint64_t maximumChainEntries = std::uint64_t{1} << 24;

    // Forgets every relation; the ids run from 0 to `channelCount`.
    void reset(std::size_t channelCount);
    // Every id of `lower` lies below every id of `higher`; nothing when either is empty. Ids
    // outside 0..N are not channels and relate to nothing.
    void addRelation(const std::vector<std::int32_t>& lower, const std::vector<std::int32_t>& higher);
    // Every channel from 1 to N that `named` does not mark relates to the others as "default"
    // (id 0) does. The channels not named must be in no relation of their own.
    void applyDefault(const std::vector<bool>& named);
    // Closes the relation. False, with `message` "$Inconsistent_priorities_for_channels q $and
    // q" for the smallest id q on a cycle, when the relation is cyclic; false with a message
    // naming the limit when the order needs more than `maximumChainEntries` entries.
    bool close(std::string& message);

    // Whether `lower` has strictly lower priority than `higher` (false for ids outside 0..N).
    bool isLower(std::size_t lower, std::size_t higher) const noexcept
    {
        if (!closed || lower >= idCount || higher >= idCount)
            return false;
        const std::uint32_t a = classOf.empty() ? 0 : classOf[lower];
        const std::uint32_t b = classOf.empty() ? 0 : classOf[higher];
        if (a == b)
            return false;
        const ClassPlace& x = places[a];
        const ClassPlace& y = places[b];
        if (x.part != y.part)
            return false;
        if (parts[x.part].leveled)
            return x.order < y.order;
        return chainEntries[x.entries + y.chain] <= y.order;
    }
    // Whether every two ids that are not ordered relate alike to every other id (the order is
    // a sequence of levels over all ids, or empty); false before `close`.
    bool isTotal() const noexcept { return closed && total; }

    // The number of ids, 0 included.
    std::size_t size() const noexcept { return idCount; }
    // The number of classes of the closed relation (for tests and statistics).
    std::size_t classCount() const noexcept { return places.size(); }

private:
    // Where a class stands: its part, its level (a leveled part) or its chain and place on it
    // (another part), and the first of its entries in `chainEntries`.
    struct ClassPlace
    {
        std::uint32_t part = 0;
        std::uint32_t order = 0;
        std::uint32_t chain = 0;
        std::uint64_t entries = 0;
    };
    struct Part
    {
        bool leveled = true;
    };
    struct Relation
    {
        std::vector<std::uint32_t> lower;
        std::vector<std::uint32_t> higher;
    };
    class Builder;

    std::size_t idCount = 1;
    std::vector<Relation> relations;
    std::vector<bool> namedIds;
    bool defaultApplied = false;

    bool closed = false;
    bool total = false;
    std::vector<std::uint32_t> classOf;  // per id; empty when every id is of class 0
    std::vector<ClassPlace> places;
    std::vector<Part> parts;
    std::vector<std::uint32_t> chainEntries;
};

#endif
