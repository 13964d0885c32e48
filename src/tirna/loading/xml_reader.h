#pragma once
// The reader of model documents: the XML form in which a whole model (templates, charts,
// system line, queries and options) arrives.
//
// The document is read as a stream, one node at a time, through libxml2's text reader; no
// tree is built, so memory beyond the builder's document grows only with the table of ids and
// the depth of the element nesting. Structure becomes calls on a ParserBuilder in document
// order; every piece of model text is handed to parseXTA with its part and the path of its
// element (such as /nta/template[1]/transition[2]/label[3]), which places its positions.
//
// Errors of the model are reported through the builder's handleError and the reading goes
// on. A broken document ends the reading with an exception: XMLReaderError ("Unexpected
// end"), XMLDocError ("Invalid nesting", "Missing reference", "Missing LSC location", "XPath
// is corrupted") or TypeException ("$Missing_nta_or_project_tag").
// The parser's position counters are process-wide, so one reading (or parse) runs at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tirna/parser/parser.h"

struct _xmlTextReader;

namespace TIRNA {

class ParserBuilder;

/// Where in the document text a broken document was found: the line and column (from 1) that
/// libxml2 gives, 0 when it gives none.
struct XMLTextPlace
{
    int line = 0;
    int column = 0;
};

/// The document ended where more was expected, or could not be parsed at all. The message is
/// "Unexpected end", followed by libxml2's own description of the fault when it gave one.
class XMLReaderError : public std::runtime_error
{
public:
    explicit XMLReaderError(const std::string& message, XMLTextPlace place = {}):
        std::runtime_error(message), place(place)
    {}
    XMLTextPlace place;
};

/// The document's structure is broken: nesting, references (the message names the missing
/// id), chart locations, model text inside an element that has no path (the message names
/// the element).
class XMLDocError : public std::logic_error
{
public:
    explicit XMLDocError(const std::string& message, XMLTextPlace place = {}):
        std::logic_error(message), place(place)
    {}
    XMLTextPlace place;
};

/// Where the document's text can be read again to place an element at its column (libxml2's
/// reader gives the line of an element, not its column): the buffer the document was read
/// from, or its file. Read again only to place a problem; empty when neither is known.
struct XMLSourceText
{
    const char* text = nullptr;
    std::size_t length = 0;
    std::string fileName;
};

/// Where the start tag of the `ordinal`-th element (from 1, in document order) begins in the
/// document's text: its line and column (bytes, from 1). Comments, CDATA sections, processing
/// instructions and the document type declaration are passed over. None when the text holds
/// fewer start tags, or that one has another name (an element that an entity brought in).
std::optional<XMLTextPlace> findStartTag(std::string_view text, uint64_t ordinal, std::string_view name);

/// The element names the reader knows; every other name is `unknown`.
enum class XmlTag : uint8_t {
    nta, imports, declaration, templ, instantiation, system, name, parameter, location, init,
    transition, urgent, committed, branchpoint, source, target, label, nail, project, lsc, type,
    mode, yloccoord, lsclocation, prechart, instance, temperature, message, condition, update,
    anchor, queries, query, formula, comment, option, resource, expect, result, details, samples,
    plot, series, unknown
};
inline constexpr std::size_t xmlTagCount = static_cast<std::size_t>(XmlTag::unknown) + 1;

/// The tag of an element name (exact, case-sensitive match).
XmlTag lookupXMLTag(const char* name);

class XMLReader
{
public:
    /// Takes ownership of the libxml2 reader (even when construction fails) and moves to the
    /// first node. The builder is not owned and must outlive the reader; so must the source's
    /// buffer.
    XMLReader(_xmlTextReader* reader, ParserBuilder* builder, bool newSyntax, XMLSourceText source = {});
    virtual ~XMLReader();
    XMLReader(const XMLReader&) = delete;
    XMLReader& operator=(const XMLReader&) = delete;

    /// Reads the whole document into the builder; call once.
    void parse();

private:
    /// The children seen so far of one open element: the last one and how many of each tag,
    /// which is all that paths and nesting checks need, and where the last one's path segment
    /// ends in the path text once written.
    struct Level
    {
        XmlTag last = XmlTag::unknown;
        bool empty = true;
        bool written = false;  ///< the last child's segment is in the path text
        bool corrupt = false;  ///< it, or an element around it, has no segment (when written)
        uint32_t pathEnd = 0;  ///< when written
        std::array<uint32_t, xmlTagCount> counts{};
        /// The name and place of the last child when its tag has no path segment, to say
        /// which element broke a path.
        std::string segmentlessName;
        /// Its ordinal among the elements and its line, to place it only when it breaks a
        /// path (placing it is a search of the document's text).
        uint64_t segmentlessOrdinal = 0;
        long segmentlessLine = 0;

        void append(XmlTag tag);
    };

    struct ReaderDeleter
    {
        void operator()(_xmlTextReader* reader) const;
    };

    // Node access.
    int nodeType() const;
    bool atElement() const;
    bool atEndElement() const;
    bool atText() const;
    bool isEmptyElement() const;
    XmlTag currentTag() const;
    /// The current node's text, or null.
    const char* nodeValue() const;
    /// The text or white space the current node holds, or null (at an end tag, a comment,
    /// an element): what stands first inside an element whose content is kept as written.
    const char* innerText() const;
    /// The attribute of the current node, or empty when absent.
    std::optional<std::string> attribute(const char* name) const;

    // Stepping.
    void read();
    /// Scans forward to an element of the tag: true there; false, without moving, at another
    /// known element or at the root's end tag. Unknown elements are stepped into.
    bool findElement(XmlTag tag, bool skipEmpty = false);
    /// Passes white space, comments and processing instructions; true at the end tag of `tag`.
    bool isEndOf(XmlTag tag);
    /// From the start tag of an element, steps past its end.
    void skipElement(XmlTag tag);
    /// From inside a non-empty element, steps past its end tag.
    void finishElement(XmlTag tag);

    // Paths and positions.
    /// The path of the current node: the segments of the open elements' last children.
    /// XMLDocError "XPath is corrupted" when one of them has no segment.
    std::string makePath();
    /// Whether the current text node stands inside an element of another name that stands
    /// inside an element holding model text (a label, a name, a declaration, ...): text the
    /// reader cannot place, and must not drop.
    bool isModelTextInsideUnknown() const;
    /// The error for a path through an element without a segment: the outermost one.
    XMLDocError corruptPathError() const;
    void elementPosition(const std::string& path);
    void textPosition(const std::string& path, std::size_t length);
    /// Parses the text as the part, placed on the path of the current node; 0 when accepted.
    int32_t parseText(const char* text, xta_part_t part);
    int32_t parseText(const char* text, xta_part_t part, const std::string& path);
    void report(const std::string& message);

    // Names and references.
    std::string readName(bool raw);
    std::string readChildName(XmlTag tag, bool raw);
    std::string readNameElement(bool raw);
    /// The current element's `id`; without one, `message` is raised at the element's path.
    std::string requiredId(const std::string& path, const char* message);
    /// Raises "Missing reference" when the id is absent or unknown.
    const std::string& lookupId(const std::optional<std::string>& id);
    /// The error of a reference to an unknown id. It ends the reading, so it looks ahead for
    /// an element with that id: one standing after the reference is named with its line.
    XMLDocError missingReference(const std::string& id);
    /// When a search for a required element stopped at a known element that stands out of
    /// order, reports that element (once) at its place in the document and returns true.
    /// `container` is the level of the children of the element being read; `mayFollow` are the
    /// elements that may rightly come after the one looked for there (standing at one of
    /// them, the looked-for one is missing). Such an element inside an element of another name
    /// has no place in the document: the document is refused naming that element.
    bool reportMisplaced(std::size_t container, std::initializer_list<XmlTag> mayFollow);
    /// An element out of order, as the messages name it: `The element "x"`, and the order of
    /// its parent's children (": inside "p" the order is ...", empty when it has none).
    /// `insideUnknown`: it stands inside an element of another name, where it has no place.
    struct Misplaced
    {
        std::string element;
        std::string order;
        bool insideUnknown = false;
    };
    /// The element the search stopped at, when it stands out of order (as reportMisplaced
    /// decides); nothing otherwise.
    std::optional<Misplaced> misplacement(std::size_t container, std::initializer_list<XmlTag> mayFollow);
    /// Places what follows at a place of the document text itself, with no element path: the
    /// line and column libxml2 gives (as the errors of a broken document are placed).
    void documentPosition(XMLTextPlace where);
    /// Where libxml2's reader stands in the document text.
    XMLTextPlace place() const;
    /// Where the current element's start tag stands: its line and column, or its line and
    /// column 1 when the source text cannot place it (findStartTag); `place` when its line is
    /// not known either.
    XMLTextPlace elementPlace() const;
    /// The same for the element of that ordinal, line (0 when unknown) and name.
    XMLTextPlace elementPlace(uint64_t ordinal, long line, const std::string& name) const;
    /// The line libxml2 gives the current node, 0 when it gives none.
    long currentLine() const;
    std::string readReference(const char* attributeName);
    int32_t readInteger();
    int32_t readLscLocation();

    /// Runs the steps of one element; a TypeException is reported and skips the rest of the
    /// element. When the steps failed before leaving the element's start tag, the element is
    /// passed over whole so that the enclosing list goes on after it.
    template <typename Steps>
    void inElementScope(XmlTag tag, Steps steps);

    // The readers of the document's parts, in document order.
    void readTextOf(XmlTag tag, xta_part_t part);
    bool readTemplate();
    bool readLocation();
    bool readBranchpoint();
    /// `templateLevel`: the level of the template's children. False when the init is missing
    /// where the transitions begin: the caller reports it after them, unless an element out of
    /// order ends them.
    bool readInit(std::size_t templateLevel);
    bool readTransition();
    /// Reads one label of the element `owner` (a location, transition, message, condition or
    /// update); false when there is none. Its text is parsed when its kind belongs to that
    /// element; `parsedPart` is then the part, else -1 (also when the text did not parse).
    bool readLabel(XmlTag owner, int32_t& parsedPart);
    void readRequiredLabel(XmlTag owner);
    bool readLsc();
    bool readInstanceLine();
    void readPrechart();
    bool readMessage();
    bool readCondition();
    bool readUpdate();
    void readQueries();
    bool readQuery();

    std::unique_ptr<_xmlTextReader, ReaderDeleter> reader;
    /// The current node's type and tag, asked of libxml2 at most once per step: the scans ask
    /// them several times at every node (-1 and empty: not asked since the last step).
    mutable int currentType = -1;
    mutable std::optional<XmlTag> currentTagOfStep;
    std::unordered_map<std::string, std::string> ids;
    ParserBuilder* builder;
    bool newSyntax;
    std::vector<Level> levels;
    /// The segments of the open elements' last children, one after another, as far as they
    /// are written: a path is a prefix of this text.
    std::string pathText;
    bool isNta = true;
    int32_t prechartLocation = -1;
    std::string lscType;
    std::string lscMode;
    /// Counts the steps taken; tells whether a failed element was entered at all.
    uint64_t stepCount = 0;
    /// Counts the element start nodes met, the current one included: its ordinal for findStartTag.
    uint64_t elementsSeen = 0;
    XMLSourceText source;
    /// The text of the source's file, read on the first element placed.
    mutable std::optional<std::string> sourceFileText;
    /// The step at which an element out of order was reported (none yet: the largest value).
    uint64_t misplacedStep = UINT64_MAX;
};

}  // namespace TIRNA

/// Reads the NUL-terminated XML text into the builder. 0 when read, -1 when no reader could be
/// made; a broken document raises (see XMLReader).
int32_t parseXMLBuffer(const char* text, TIRNA::ParserBuilder* builder, bool newSyntax);
/// The same over a file; blank text is kept out of the node stream.
int32_t parseXMLFile(const char* fileName, TIRNA::ParserBuilder* builder, bool newSyntax);
/// For each element path (as the reader gives them to model text, such as
/// /nta/template[1]/transition[2]/label[1]), the line of the file on which the element's
/// text begins: the line where its start tag ends. 0 for a path no element of the file has,
/// and for every path when the file cannot be read. A line inside a piece of model text is
/// then a line of the file counted from there, for messages an editor can follow.
std::vector<int> xmlElementLines(const char* fileName, const std::vector<std::string>& paths);
