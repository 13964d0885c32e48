#include "vm/source_positions.h"

#include "base/varint.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// Copy runs. A program repeats the code of a part for every copy of an edge, and each
// repeat would repeat the part's runs: a large model's positions would then grow with its
// copies. A copy of a range of several runs is kept instead as one run that names the first
// word it copies (its position is `{first word, copyMark}`). A copied word takes the position
// of the word it copies, found again when asked. The copied range always lies before the
// copy, so following the copies always ends at an ordinary run. Small copies are written out
// as ordinary runs, where that takes no more room.
//
// Sealed runs. Each run of a block is written as a head, the difference of its first word
// from the run before it in the block (zero for the block's first run) times four plus a
// tag, and then by tag:
//   ordinary: the difference of its start from the start of the ordinary run before it in
//             the block (zero before the first), and its end minus its start, both signed;
//   none:     nothing (the empty position, `position_t{}`, of code that has no text);
//   copy:     its first word minus the word it copies, signed.
// Every number is written in 7-bit groups, low first, the top bit set on all but the last;
// signed ones are folded first (0, -1, 1, -2, ... as 0, 1, 2, 3, ...). Neighbouring runs of a
// model are a few words apart and their texts a few characters: most runs take three bytes.

namespace {

enum Tag : std::uint64_t { ordinaryTag = 0, noneTag = 1, copyTag = 2 };
constexpr unsigned tagBits = 2;

// The most bytes one run takes: three numbers of up to 35 bits.
constexpr std::size_t maxRunBytes = 3 * 5;

using base::varint::fold;
using base::varint::unfold;
using base::varint::read;
using base::varint::write;

std::int64_t signedDifference(std::uint32_t a, std::uint32_t b) noexcept
{
    return static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
}

}  // namespace

SourcePositions::Run SourcePositions::BlockReader::next() noexcept
{
    const std::uint64_t head = read(at);
    word = static_cast<std::uint32_t>(word + (head >> tagBits));
    switch (head & ((1u << tagBits) - 1)) {
    case ordinaryTag: {
        start = static_cast<std::uint32_t>(start + unfold(read(at)));
        const auto end = static_cast<std::uint32_t>(start + unfold(read(at)));
        return {word, TIRNA::position_t(start, end)};
    }
    case noneTag:
        return {word, TIRNA::position_t()};
    default:
        return {word, TIRNA::position_t(static_cast<std::uint32_t>(word - unfold(read(at))), copyMark)};
    }
}

void SourcePositions::sealOldest()
{
    assert(openCount == openCapacity);
    assert(bytes.size() <= 0xffffffffu);
    std::uint8_t written[blockRuns * maxRunBytes];
    std::uint8_t* at = written;
    std::uint32_t word = open[0].start;
    std::uint32_t start = 0;
    for (std::size_t k = 0; k < blockRuns; ++k) {
        const Run& run = open[k];
        const std::uint64_t step = static_cast<std::uint64_t>(run.start - word) << tagBits;
        word = run.start;
        const TIRNA::position_t& position = run.position;
        if (position.end == copyMark) {
            at = write(at, step | copyTag);
            at = write(at, fold(signedDifference(run.start, position.start)));
        } else if (position == TIRNA::position_t()) {
            at = write(at, step | noneTag);
        } else {
            at = write(at, step | ordinaryTag);
            at = write(at, fold(signedDifference(position.start, start)));
            at = write(at, fold(signedDifference(position.end, position.start)));
            start = position.start;
        }
    }
    const auto length = static_cast<std::size_t>(at - written);
    blocks.push_back({open[0].start, static_cast<std::uint32_t>(bytes.size())});
    std::memcpy(bytes.extend(length), written, length);
    std::copy(open + blockRuns, open + openCapacity, open);
    openCount = openCapacity - blockRuns;
}

void SourcePositions::unsealLast()
{
    assert(openCount == 0 && !blocks.empty());
    const Block block = blocks.back();
    BlockReader reader(bytes.data() + block.offset, block.firstWord);
    for (std::size_t k = 0; k < blockRuns; ++k)
        open[k] = reader.next();
    openCount = blockRuns;
    blocks.pop_back();
    bytes.truncate(block.offset);
}

SourcePositions::Span SourcePositions::spanOf(std::size_t word, Decoded& decoded) const noexcept
{
    assert(word < wordCount);
    if (word >= openStart()) {
        const Run* const after = std::upper_bound(open, open + openCount, word,
                                                  [](std::size_t w, const Run& run) { return w < run.start; });
        assert(after != open);
        return {after[-1], sealedRuns() + static_cast<std::size_t>(after - open) - 1,
                after == open + openCount ? wordCount : after->start};
    }
    const auto holds = [&](const Decoded::Entry& entry) {
        return entry.block < blocks.size() && blocks[entry.block].firstWord <= word && word < blockEnd(entry.block);
    };
    Decoded::Entry* entry = &decoded.entries[decoded.newest];
    if (!holds(*entry)) {
        entry = &decoded.entries[1 - decoded.newest];
        if (!holds(*entry)) {
            const auto after = std::upper_bound(blocks.begin(), blocks.end(), word,
                                                [](std::size_t w, const Block& b) { return w < b.firstWord; });
            entry->block = static_cast<std::size_t>(after - blocks.begin()) - 1;
            entry->count = 0;
            entry->reader = BlockReader(bytes.data() + blocks[entry->block].offset, blocks[entry->block].firstWord);
        }
        decoded.newest = static_cast<std::size_t>(entry - decoded.entries);
    }
    // Read on until a run starts past the word, or to the block's end.
    Run* const runs = entry->runs;
    while (entry->count < blockRuns && (entry->count == 0 || runs[entry->count - 1].start <= word))
        runs[entry->count++] = entry->reader.next();
    const Run* const after = std::upper_bound(runs + 1, runs + entry->count, word,
                                              [](std::size_t w, const Run& run) { return w < run.start; });
    return {after[-1], entry->block * blockRuns + static_cast<std::size_t>(after - runs) - 1,
            after == runs + blockRuns ? blockEnd(entry->block) : after->start};
}

SourcePositions::Segment SourcePositions::segmentAt(std::size_t word, Decoded& decoded) const noexcept
{
    std::size_t length = wordCount - word;
    for (;;) {
        const Span span = spanOf(word, decoded);
        length = std::min(length, span.end - word);
        if (span.run.position.end != copyMark)
            return {span.run.position, length};
        word = span.run.position.start + (word - span.run.start);
    }
}

SourcePositions::Segment SourcePositions::segmentAt(std::size_t word) const noexcept
{
    Decoded decoded;
    return segmentAt(word, decoded);
}

void SourcePositions::truncate(std::size_t words)
{
    assert(words <= wordCount);
    for (;;) {
        while (openCount > 0 && open[openCount - 1].start >= words)
            --openCount;
        // Sealed runs always have open ones after them.
        if (openCount > 0 || blocks.empty())
            break;
        unsealLast();
    }
    wordCount = words;
    for (Remembered& slot : remembered)
        if (slot.word > words)
            slot = Remembered{};
    if (words < plannedTo) {
        plannedTo = 0;
        for (CopyPlan& plan : recentCopies) {
            if (words < plan.to)
                plan = CopyPlan{};
            plannedTo = std::max(plannedTo, plan.to);
        }
    }
}

const SourcePositions::CopyPlan& SourcePositions::planCopy(std::size_t from, std::size_t to, std::size_t firstRun)
{
    for (const CopyPlan& plan : recentCopies)
        if (plan.from == from && plan.to == to)
            return plan;
    CopyPlan& plan = recentCopies[nextPlan];
    nextPlan = (nextPlan + 1) % std::size(recentCopies);
    plan = CopyPlan{};
    plan.from = from;
    plan.to = to;
    plannedTo = std::max(plannedTo, to);
    // The runs that hold the range, as far as needed to tell whether it is written out. A
    // sealed first run named by the caller leads to its block directly (checked when read).
    Decoded decoded;
    if (firstRun < sealedRuns()) {
        Decoded::Entry& entry = decoded.entries[0];
        entry.block = firstRun / blockRuns;
        entry.reader = BlockReader(bytes.data() + blocks[entry.block].offset, blocks[entry.block].firstWord);
    }
    Span first{};
    bool plain = true;
    for (std::size_t word = from; word < to && plain;) {
        if (plan.pieceCount == writtenOutRuns) {
            plain = false;
            break;
        }
        const Span span = spanOf(word, decoded);
        if (word == from) {
            first = span;
            plan.firstRun = span.index;
        }
        plain = span.run.position.end != copyMark;
        const std::size_t end = std::min(span.end, to);
        plan.pieces[plan.pieceCount++] = {span.run.position, end - word};
        word = end;
    }
    if (!plain) {
        plan.pieceCount = 0;
        // Inside one copy run, the copy names the words that run copies.
        plan.source = from;
        if (first.run.position.end == copyMark && to <= first.end)
            plan.source = first.run.position.start + (from - first.run.start);
    }
    return plan;
}

void SourcePositions::appendCopy(std::size_t from, std::size_t to, std::size_t& firstRun)
{
    assert(from <= to && to <= wordCount);
    if (from == to)
        return;
    const CopyPlan& plan = planCopy(from, to, firstRun);
    firstRun = plan.firstRun;
    if (plan.pieceCount > 0) {
        // Ordinary runs only: each one's words in the range, appended in turn.
        for (std::size_t k = 0; k < plan.pieceCount; ++k)
            append(plan.pieces[k].position, plan.pieces[k].length);
        return;
    }
    openRun({static_cast<std::uint32_t>(wordCount),
             TIRNA::position_t(static_cast<std::uint32_t>(plan.source), copyMark)});
    wordCount += to - from;
}

bool SourcePositions::sameAsRange(std::size_t a, std::size_t b, std::size_t count) const
{
    assert(a + count <= wordCount && b + count <= wordCount);
    Decoded inBlocksOfA;
    Decoded inBlocksOfB;
    for (std::size_t done = 0; done < count;) {
        const Segment inA = segmentAt(a + done, inBlocksOfA);
        const Segment inB = segmentAt(b + done, inBlocksOfB);
        if (!(inA.position == inB.position))
            return false;
        done += std::min(inA.length, inB.length);
    }
    return true;
}

void SourcePositions::reserve(std::size_t words)
{
    blocks.reserve(words / blockRuns + 1);
    bytes.reserve(words);
}

TIRNA::position_t SourcePositions::operator[](std::size_t word) const noexcept
{
    assert(word < wordCount);
    // The optimiser asks about the last few instructions: their runs are found by walking
    // back a few open runs; anything older through its segment.
    constexpr std::size_t walked = 8;
    for (std::size_t k = 0; k < walked && k < openCount; ++k) {
        const Run& run = open[openCount - 1 - k];
        if (run.start <= word) {
            if (run.position.end != copyMark)
                return run.position;
            break;
        }
    }
    // The interpreter asks for the same few words again and again (an instruction that reads a
    // clock hands its position to the context every time it runs), and finding a sealed or
    // copied word decodes a block: the answers are kept by word.
    Remembered& slot = remembered[word % rememberedCount];
    if (slot.word != word + 1) {
        slot.position = segmentAt(word).position;
        slot.word = word + 1;
    }
    return slot.position;
}
