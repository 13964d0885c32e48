/*
 * Stores the start of each source line compactly and turns character offsets back into line,
 * column and path for messages. Adding appends an entry as its differences from the previous one,
 * and a path as the part that differs from the previous path. Reading therefore starts at the
 * nearest entry or path kept in full and replays the changes up to the wanted one. Writer and
 * reader must agree on the order of the numbers and on both restart intervals. The error records
 * at the end format the entries found this way.
 */
#include "tirna/document/positions.h"

#include "base/varint.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace TIRNA {

namespace {

// Paths decoded from one path written in full: at most this many are read for one path.
constexpr uint32_t pathsPerRestart = 16;

// The length of the longest start the two texts share, compared eight bytes at a time: a
// path is compared with the one before it for every piece of model text.
std::size_t sharedLength(std::string_view first, std::string_view second)
{
    const std::size_t most = std::min(first.size(), second.size());
    std::size_t shared = 0;
    for (; shared + sizeof(uint64_t) <= most; shared += sizeof(uint64_t)) {
        uint64_t a;
        uint64_t b;
        // Copying through memcpy allows reading eight bytes from an address that is not aligned
        // for uint64_t.
        std::memcpy(&a, first.data() + shared, sizeof a);
        std::memcpy(&b, second.data() + shared, sizeof b);
        if (a != b) {
            static_assert(std::endian::native == std::endian::little);
            // On a little-endian machine the first text byte is the lowest, so the lowest
            // differing bit lies in the first differing byte. If the third byte differs first, 16
            // to 23 zero bits precede it, and dividing by 8 gives 2.
            return shared + static_cast<std::size_t>(std::countr_zero(a ^ b)) / 8;
        }
    }
    while (shared < most && first[shared] == second[shared])
        ++shared;
    return shared;
}

// Reads a number base::varint::write wrote at text[at], and moves `at` past it. Numbers are
// written into a local buffer and appended together: the table takes one for every line.
uint64_t readNumber(std::string_view text, std::size_t& at)
{
    const char* from = text.data() + at;
    const uint64_t number = base::varint::read(from);
    at = static_cast<std::size_t>(from - text.data());
    return number;
}

// A change of a 32-bit value, either way, as a folded number.
char* writeChange(char* to, uint32_t from, uint32_t next)
{
    return base::varint::write(to, base::varint::fold(static_cast<int64_t>(next) - static_cast<int64_t>(from)));
}

uint32_t readChange(std::string_view text, std::size_t& at, uint32_t from)
{
    return static_cast<uint32_t>(static_cast<int64_t>(from) + base::varint::unfold(readNumber(text, at)));
}

}  // namespace

// The order check comes before any change, so a refused entry leaves the table intact. Equal
// positions are accepted.
void Positions::add(uint32_t position, uint32_t offset, uint32_t line, const std::string& path)
{
    if (count > 0 && position < last.position)
        throw std::logic_error("Positions must be monotonically increasing");
    // The lines of one piece arrive together, so comparing with the last path finds a repeat.
    if (pathEnds.empty() || lastPath != path) {
        std::size_t shared = 0;
        // Paths 0, 16, 32 and so on keep a shared length of 0 and are written in full, which gives
        // pathOf a place to start.
        if (pathEnds.size() % pathsPerRestart != 0) {
            shared = sharedLength(lastPath, path);
        }
        char number[base::varint::maxBytes];
        pathText.append(number, static_cast<std::size_t>(base::varint::write(number, shared) - number));
        // Only the text from `shared` on is stored: "/nta/template[2]" after "/nta/template[1]"
        // becomes the number 14 and "2]".
        pathText.append(path, shared);
        pathEnds.push_back(static_cast<uint32_t>(pathText.size()));
        lastPath.resize(shared);
        lastPath.append(path, shared);
    }
    const stored_t entry{position, offset, line, static_cast<uint32_t>(pathEnds.size() - 1)};
    // Entries 0, 16, 32 and so on are stored whole, and the place where their followers' bytes
    // will begin is noted.
    if (count % entriesPerBlock == 0) {
        blockFirsts.push_back(entry);
        blockStarts.push_back(static_cast<uint32_t>(entryBytes.size()));
    } else {
        char changes[4 * base::varint::maxBytes];
        // Cannot wrap, since a smaller position was refused above.
        char* end = base::varint::write(changes, position - last.position);
        end = writeChange(end, last.offset, offset);
        end = writeChange(end, last.line, line);
        // This is 0 or 1, as one call adds at most one path.
        end = base::varint::write(end, entry.path - last.path);
        entryBytes.append(changes, static_cast<std::size_t>(end - changes));
    }
    last = entry;
    ++count;
}

// Replays changes from the block's first entry: index 35 starts at block 2 and applies three sets.
// The four reads must follow the order in which add wrote them. The index must be below `count`.
Positions::stored_t Positions::storedAt(uint32_t index) const
{
    const uint32_t block = index / entriesPerBlock;
    const std::string_view bytes(entryBytes);
    stored_t entry = blockFirsts[block];
    std::size_t at = blockStarts[block];
    for (uint32_t later = index % entriesPerBlock; later > 0; --later) {
        entry.position += static_cast<uint32_t>(readNumber(bytes, at));
        entry.offset = readChange(bytes, at, entry.offset);
        entry.line = readChange(bytes, at, entry.line);
        entry.path += static_cast<uint32_t>(readNumber(bytes, at));
    }
    return entry;
}

// Path 35 is rebuilt by decoding paths 32 to 35 in turn, each keeping the shared start of the one
// before and appending its own rest.
std::string Positions::pathOf(uint32_t path) const
{
    const std::string_view text(pathText);
    std::string decoded;
    for (uint32_t next = path - path % pathsPerRestart; next <= path; ++next) {
        std::size_t at = next == 0 ? 0 : pathEnds[next - 1];
        const std::size_t shared = readNumber(text, at);
        decoded.resize(shared);
        decoded.append(text.substr(at, pathEnds[next] - at));
    }
    return decoded;
}

Positions::entry_t Positions::entryAt(uint32_t index) const
{
    const stored_t stored = storedAt(index);
    return {stored.position, stored.offset, stored.line, pathOf(stored.path)};
}

Positions::entry_t Positions::findPosition(uint32_t offset) const
{
    if (count == 0)
        throw std::logic_error("No positions have been added");
    return find(offset, 0, count);
}

// Narrows the range until one entry is left. With positions 0, 10, 25 and offset 12, the middle
// entry 1 (10) raises `low` to 1, then entry 2 (25) lowers `high` to 2, and entry 1 is the answer.
// Moving `low` on equality makes the last of several equal positions win.
Positions::entry_t Positions::find(uint32_t offset, uint32_t low, uint32_t high) const
{
    while (high > low + 1) {
        const uint32_t mid = low + (high - low) / 2;
        if (storedAt(mid).position <= offset)
            low = mid;
        else
            high = mid;
    }
    // The path is decoded for the result alone; the search itself needs only positions.
    return entryAt(low);
}

void Positions::dump() const
{
    for (uint32_t index = 0; index < count; ++index) {
        const stored_t entry = storedAt(index);
        std::cout << entry.position << " " << entry.offset << " " << entry.line << " " << pathOf(entry.path)
                  << std::endl;
    }
}

error_t::error_t(Positions::entry_t start, Positions::entry_t end, position_t position, std::string message,
                 std::string context):
    start(std::move(start)), end(std::move(end)), position(position), message(std::move(message)),
    context(std::move(context))
{}

std::ostream& error_t::print(std::ostream& os, const error_t& error)
{
    os << error.message;
    if (!error.start.path.empty())
        os << " in " << error.start.path;
    // Columns count from 0 at the line's start: a span starting at 12 on a line that starts at 10
    // has column 2.
    return os << " at line " << error.start.line << " column " << (error.position.start - error.start.position)
              << " to line " << error.end.line << " column " << (error.position.end - error.end.position);
}

std::string error_t::positionText(const error_t& error)
{
    // findPosition answers entry 0 even for an offset before it, and the subtraction in print
    // would then give no real column. A span start of 3 with an entry at 10 ends up here.
    if (error.position.start < error.start.position || error.position.end < error.end.position)
        return error.message + " (Unknown position in system)";
    std::ostringstream os;
    print(os, error);
    return os.str();
}

}  // namespace TIRNA
