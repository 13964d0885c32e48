#include "tirna/document/positions.h"

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace TIRNA {

void Positions::add(uint32_t position, uint32_t offset, uint32_t line, const std::string& path)
{
    if (!entries.empty() && position < entries.back().position)
        throw std::logic_error("Positions must be monotonically increasing");
    // The lines of one piece arrive together, so comparing with the last path finds a repeat.
    if (pathEnds.empty() || pathOf(static_cast<uint32_t>(pathEnds.size() - 1)) != path) {
        pathText += path;
        pathEnds.push_back(static_cast<uint32_t>(pathText.size()));
    }
    entries.push_back({position, offset, line, static_cast<uint32_t>(pathEnds.size() - 1)});
}

std::string_view Positions::pathOf(uint32_t path) const
{
    const uint32_t start = path == 0 ? 0 : pathEnds[path - 1];
    return std::string_view(pathText).substr(start, pathEnds[path] - start);
}

Positions::entry_t Positions::entryAt(uint32_t index) const
{
    const stored_t& stored = entries[index];
    return {stored.position, stored.offset, stored.line, std::string(pathOf(stored.path))};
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
