#pragma once
// Source positions: the table that maps the parser's running character count back to lines,
// columns and source paths, and the error and warning records of a document.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "tirna/language/kinds.h"

namespace TIRNA {

class Positions
{
public:
    /// One recorded line start, as lookups hand it out.
    struct entry_t
    {
        uint32_t position = 0;  // character offset, in the parser's count, where the line starts
        uint32_t offset = 0;    // kept and dumped, not interpreted here
        uint32_t line = 0;
        std::string path;       // path of the source piece; empty when the text has none
    };

    /// Appends an entry. Throws std::logic_error "Positions must be monotonically increasing"
    /// (and changes nothing) when `position` is below the last entry's.
    void add(uint32_t position, uint32_t offset, uint32_t line, const std::string& path);
    /// The last entry whose position is at most `offset` (entry 0 when all lie above it).
    /// Throws std::logic_error "No positions have been added" on an empty table.
    entry_t findPosition(uint32_t offset) const;
    /// Binary search over entries [low, high) behind findPosition; needs low < high.
    entry_t find(uint32_t offset, uint32_t low, uint32_t high) const;
    bool empty() const { return count == 0; }
    /// Writes every entry on a line of its own to standard output.
    void dump() const;

private:
    /// An entry as kept: its path is the index of a path in `pathText`. The lines of one
    /// piece of text share its path, which is stored once.
    struct stored_t
    {
        uint32_t position = 0;
        uint32_t offset = 0;
        uint32_t line = 0;
        uint32_t path = 0;
    };
    /// Entries are kept in blocks of this many.
    static constexpr uint32_t entriesPerBlock = 16;

    entry_t entryAt(uint32_t index) const;
    stored_t storedAt(uint32_t index) const;
    std::string pathOf(uint32_t path) const;

    /// The entries, in blocks: the first of each block as it is, the others in `entryBytes`
    /// as what changed from the entry before (four numbers in seven-bit groups, the last
    /// group's high bit clear: the position's growth, the offset's and the line's change with
    /// their sign in the lowest bit, the path's growth). A line's entry takes about four bytes
    /// instead of sixteen; entries are read back only for messages, at most sixteen a lookup.
    std::vector<stored_t> blockFirsts;
    /// Where each block's later entries begin in `entryBytes`.
    std::vector<uint32_t> blockStarts;
    std::string entryBytes;
    stored_t last;  // the last entry added
    uint32_t count = 0;
    /// The paths one after another, each written as the length of the part it shares with the
    /// path before it (a number as above) and the rest of its text. Paths of one document share
    /// most of their text ("/nta/template[3]/transition[12]/" before "label[2]"), and they are
    /// read back only for messages. Every sixteenth path shares nothing, so that reading one
    /// decodes at most sixteen. Path i ends at pathEnds[i] and starts where path i - 1 ends.
    std::string pathText;
    std::vector<uint32_t> pathEnds;
    /// The last path in full: the lines of one piece arrive together and repeat it, and the
    /// next path is written as what it shares with it.
    std::string lastPath;
};

/// An error or warning of a document: its span, the table entries covering the span's start
/// and end (copies, so the record outlives changes of the table), a message (usually a key
/// beginning with "$") and the text the message refers to.
struct error_t
{
    Positions::entry_t start;
    Positions::entry_t end;
    position_t position;
    std::string message;
    std::string context;

    error_t(Positions::entry_t start, Positions::entry_t end, position_t position, std::string message,
            std::string context);

    /// Writes "message[ in path] at line L column C to line L column C".
    static std::ostream& print(std::ostream& os, const error_t& error);
    /// The same text; "message (Unknown position in system)" when the span starts or ends
    /// before the entry that should cover it.
    static std::string positionText(const error_t& error);
};

}  // namespace TIRNA
