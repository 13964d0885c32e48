#include "tirna/document/positions.h"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace TIRNA {

namespace {

// Paths decoded from one path written in full: at most this many are read for one path.
constexpr uint32_t pathsPerRestart = 16;

void appendNumber(std::string& text, std::size_t number)
{
    while (number >= 0x80) {
        text += static_cast<char>(0x80 | (number & 0x7f));
        number >>= 7;
    }
    text += static_cast<char>(number);
}

// Reads a number appendNumber wrote at `at`, and moves `at` past it.
std::size_t readNumber(std::string_view text, std::size_t& at)
{
    std::size_t number = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(text[at++]);
        number |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            return number;
    }
}

}  // namespace

void Positions::add(uint32_t position, uint32_t offset, uint32_t line, const std::string& path)
{
    if (!entries.empty() && position < entries.back().position)
        throw std::logic_error("Positions must be monotonically increasing");
    // The lines of one piece arrive together, so comparing with the last path finds a repeat.
    if (pathEnds.empty() || lastPath != path) {
        std::size_t shared = 0;
        if (pathEnds.size() % pathsPerRestart != 0) {
            const std::size_t most = std::min(lastPath.size(), path.size());
            while (shared < most && lastPath[shared] == path[shared])
                ++shared;
        }
        appendNumber(pathText, shared);
        pathText.append(path, shared);
        pathEnds.push_back(static_cast<uint32_t>(pathText.size()));
        lastPath = path;
    }
    entries.push_back({position, offset, line, static_cast<uint32_t>(pathEnds.size() - 1)});
}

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
    const stored_t& stored = entries[index];
    return {stored.position, stored.offset, stored.line, pathOf(stored.path)};
}

Positions::entry_t Positions::findPosition(uint32_t offset) const
{
    if (entries.empty())
        throw std::logic_error("No positions have been added");
    return find(offset, 0, static_cast<uint32_t>(entries.size()));
}

Positions::entry_t Positions::find(uint32_t offset, uint32_t low, uint32_t high) const
{
    while (high > low + 1) {
        const uint32_t mid = low + (high - low) / 2;
        if (entries[mid].position <= offset)
            low = mid;
        else
            high = mid;
    }
    return entryAt(low);
}

void Positions::dump() const
{
    for (const stored_t& entry : entries)
        std::cout << entry.position << " " << entry.offset << " " << entry.line << " " << pathOf(entry.path)
                  << std::endl;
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
    return os << " at line " << error.start.line << " column " << (error.position.start - error.start.position)
              << " to line " << error.end.line << " column " << (error.position.end - error.end.position);
}

std::string error_t::positionText(const error_t& error)
{
    if (error.position.start < error.start.position || error.position.end < error.end.position)
        return error.message + " (Unknown position in system)";
    std::ostringstream os;
    print(os, error);
    return os.str();
}

}  // namespace TIRNA
