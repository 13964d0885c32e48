#include "tirna/loading/xml_reader.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "tirna/parser/builder.h"
#include "tirna/parser/keywords.h"
#include "tirna/parser/notsupportedexception.h"
#include "tirna/document/typeexception.h"

namespace TIRNA {

namespace {

struct TagInfo
{
    const char* name;
    const char* segment;  ///< path segment; null for elements a path cannot pass through
    bool indexed;         ///< the segment carries the element's rank among its siblings
};

// Indexed by XmlTag.
constexpr TagInfo tagInfo[xmlTagCount] = {
    {"nta", "/nta", false},
    {"imports", "/imports", false},
    {"declaration", "/declaration", false},
    {"template", "/template[", true},
    {"instantiation", "/instantiation", false},
    {"system", "/system", false},
    {"name", "/name", false},
    {"parameter", "/parameter", false},
    {"location", "/location[", true},
    {"init", "/init", false},
    {"transition", "/transition[", true},
    {"urgent", "/urgent", false},
    {"committed", "/committed", false},
    {"branchpoint", "/branchpoint[", true},
    {"source", "/source", false},
    {"target", "/target", false},
    {"label", "/label[", true},
    {"nail", "/nail[", true},
    {"project", "/project", false},
    {"lsc", "/lscTemplate[", true},
    {"type", "/type", false},
    {"mode", "/mode", false},
    {"yloccoord", "/ylocoord[", true},
    {"lsclocation", "/lsclocation", false},
    {"prechart", "/prechart", false},
    {"instance", "/instance[", true},
    {"temperature", "/temperature[", true},
    {"message", "/message[", true},
    {"condition", "/condition[", true},
    {"update", "/update[", true},
    {"anchor", "/anchor[", true},
    {"queries", "/queries", false},
    {"query", "/query[", true},
    {"formula", "/formula", false},
    {"comment", "/comment", false},
    {"option", "/option", false},
    {"resource", "/resource", false},
    {"expect", "/expect", false},
    {"result", "/result", false},
    {"details", "/details", false},
    {"samples", "/samples", false},
    {"plot", nullptr, false},
    {"series", nullptr, false},
    {nullptr, nullptr, false},
};

const TagInfo& info(XmlTag tag)
{
    return tagInfo[static_cast<std::size_t>(tag)];
}

// The elements whose text is model text (or a name, a number of the model).
bool holdsModelText(XmlTag tag)
{
    switch (tag) {
    case XmlTag::declaration:
    case XmlTag::parameter:
    case XmlTag::name:
    case XmlTag::label:
    case XmlTag::instantiation:
    case XmlTag::system:
    case XmlTag::formula:
    case XmlTag::type:
    case XmlTag::mode:
    case XmlTag::temperature:
    case XmlTag::lsclocation: return true;
    default: return false;
    }
}

// The kinds of label that carry model text: the part their text is parsed as, and the one
// element they belong to. A label of such a kind elsewhere would write into whatever element
// of its sort was built last, so it is reported and not parsed.
struct LabelKind
{
    const char* kind;
    xta_part_t part;
    XmlTag owner;
};

constexpr LabelKind labelKinds[] = {
    {"invariant", S_INVARIANT, XmlTag::location},
    {"exponentialrate", S_EXPONENTIALRATE, XmlTag::location},
    {"select", S_SELECT, XmlTag::transition},
    {"guard", S_GUARD, XmlTag::transition},
    {"synchronisation", S_SYNC, XmlTag::transition},
    {"assignment", S_ASSIGN, XmlTag::transition},
    {"probability", S_PROBABILITY, XmlTag::transition},
    {"message", S_MESSAGE, XmlTag::message},
    {"update", S_UPDATE, XmlTag::update},
    {"condition", S_CONDITION, XmlTag::condition},
};

const LabelKind* findLabelKind(const std::string& kind)
{
    for (const LabelKind& entry : labelKinds) {
        if (kind == entry.kind)
            return &entry;
    }
    return nullptr;
}

// Label kinds the editor writes for itself (comments, test code): they carry no model text
// and are passed over without a word. Every other kind the reader does not know is warned
// about, since a misspelt kind would silently drop a guard or an invariant.
bool isEditorLabelKind(const std::string& kind)
{
    return kind == "comments" || kind == "testcode" || kind == "testcodeEnter" || kind == "testcodeExit";
}

// The order in which the reader expects the known children of an element, for the message
// about one that stands out of that order; null for elements whose children it does not read
// in an order.
const char* childOrder(XmlTag parent)
{
    switch (parent) {
    case XmlTag::nta:
    case XmlTag::project: return "declaration, template, lsc, instantiation, system, queries";
    case XmlTag::templ: return "name, parameter, declaration, location, branchpoint, init, transition";
    case XmlTag::location: return "name, label, urgent, committed";
    case XmlTag::transition: return "source, target, label, nail";
    case XmlTag::lsc:
        return "name, parameter, type, mode, declaration, yloccoord, instance, prechart, message, condition, update";
    case XmlTag::message: return "source, target, lsclocation, label";
    case XmlTag::condition: return "anchor, lsclocation, temperature, label";
    case XmlTag::update: return "anchor, lsclocation, label";
    case XmlTag::queries: return "option, query";
    case XmlTag::query: return "formula, comment, option, expect, result";
    default: return nullptr;
    }
}

const char* ownerName(XmlTag owner)
{
    switch (owner) {
    case XmlTag::location: return "a location";
    case XmlTag::transition: return "a transition";
    case XmlTag::message: return "a message";
    case XmlTag::condition: return "a condition";
    case XmlTag::update: return "an update";
    default: return "this element";
    }
}

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(const std::string& text)
{
    for (char c : text) {
        if (!isSpace(c))
            return false;
    }
    return true;
}

bool equalsIgnoringCase(const std::string& text, const char* word)
{
    const std::size_t length = std::strlen(word);
    if (text.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    }
    return true;
}

// The identifier in `text`: blanks around it are dropped; it starts with a letter or '_' and
// goes on with letters, digits, '_', '#' and '$'. An empty result comes with the problem.
std::string scanIdentifier(const std::string& text, const char*& problem)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i == text.size()) {
        problem = "Identifier expected";
        return {};
    }
    if (!isLetter(text[i]) && text[i] != '_') {
        problem = "Invalid identifier";
        return {};
    }
    const std::size_t start = i;
    while (i < text.size() && (isLetter(text[i]) || isDigit(text[i]) || text[i] == '_' || text[i] == '#' ||
                               text[i] == '$'))
        ++i;
    const std::size_t end = i;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i != text.size()) {
        problem = "Invalid identifier";
        return {};
    }
    problem = nullptr;
    return text.substr(start, end - start);
}

struct XmlFree
{
    void operator()(xmlChar* text) const { xmlFree(text); }
};

}  // namespace

XmlTag lookupXMLTag(const char* name)
{
    // Asked at every element the reader steps over: the names are few and short, so the
    // candidates of the first letter are compared in full.
    using Candidates = std::array<std::vector<XmlTag>, 256>;
    static const Candidates byFirstLetter = [] {
        Candidates result;
        for (std::size_t i = 0; i + 1 < xmlTagCount; ++i)
            result[static_cast<unsigned char>(tagInfo[i].name[0])].push_back(static_cast<XmlTag>(i));
        return result;
    }();
    if (name == nullptr || name[0] == '\0')
        return XmlTag::unknown;
    for (XmlTag tag : byFirstLetter[static_cast<unsigned char>(name[0])]) {
        if (std::strcmp(name + 1, info(tag).name + 1) == 0)
            return tag;
    }
    return XmlTag::unknown;
}

void XMLReader::Level::append(XmlTag tag)
{
    last = tag;
    empty = false;
    written = false;
    ++counts[static_cast<std::size_t>(tag)];
}

void XMLReader::ReaderDeleter::operator()(_xmlTextReader* reader) const
{
    xmlFreeTextReader(reader);
}

XMLReader::XMLReader(_xmlTextReader* reader, ParserBuilder* builder, bool newSyntax, XMLSourceText source):
    reader(reader), builder(builder), newSyntax(newSyntax), source(std::move(source))
{
    levels.emplace_back();
    read();
}

XMLReader::~XMLReader() = default;

// ---- node access ----------------------------------------------------------------------------

int XMLReader::nodeType() const
{
    if (currentType < 0)
        currentType = xmlTextReaderNodeType(reader.get());
    return currentType;
}

bool XMLReader::atElement() const
{
    return nodeType() == XML_READER_TYPE_ELEMENT;
}

bool XMLReader::atEndElement() const
{
    return nodeType() == XML_READER_TYPE_END_ELEMENT;
}

bool XMLReader::atText() const
{
    // Blank text comes as whitespace nodes and CDATA is merged into text, so this is exactly
    // "text that is not only white space".
    const int type = nodeType();
    return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA;
}

bool XMLReader::isEmptyElement() const
{
    return xmlTextReaderIsEmptyElement(reader.get()) == 1;
}

XmlTag XMLReader::currentTag() const
{
    if (!currentTagOfStep)
        currentTagOfStep = lookupXMLTag(reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader.get())));
    return *currentTagOfStep;
}

const char* XMLReader::nodeValue() const
{
    return reinterpret_cast<const char*>(xmlTextReaderConstValue(reader.get()));
}

const char* XMLReader::innerText() const
{
    const int type = nodeType();
    const bool text = atText() || type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
    return text ? nodeValue() : nullptr;
}

std::optional<std::string> XMLReader::attribute(const char* name) const
{
    // An attribute written on the element with plain text as its value is read in place. The
    // reader's own lookup, asked otherwise, also joins values made of several pieces and
    // answers the defaults a document type declares for attributes the element lacks.
    const xmlNode* node = xmlTextReaderCurrentNode(reader.get());
    if (node != nullptr && node->type == XML_ELEMENT_NODE) {
        const xmlAttr* found = node->properties;
        while (found != nullptr && (found->ns != nullptr || !xmlStrEqual(found->name, reinterpret_cast<const xmlChar*>(name))))
            found = found->next;
        if (found == nullptr && (node->doc == nullptr || node->doc->intSubset == nullptr))
            return std::nullopt;
        const xmlNode* text = found != nullptr ? found->children : nullptr;
        if (text != nullptr && text->next == nullptr && (text->type == XML_TEXT_NODE || text->type == XML_CDATA_SECTION_NODE))
            return std::string(reinterpret_cast<const char*>(text->content));
    }
    std::unique_ptr<xmlChar, XmlFree> value(
        xmlTextReaderGetAttribute(reader.get(), reinterpret_cast<const xmlChar*>(name)));
    if (!value)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value.get()));
}

// ---- stepping -------------------------------------------------------------------------------

void XMLReader::read()
{
    if (atEndElement() || (atElement() && isEmptyElement())) {
        levels.pop_back();
        if (levels.empty() || levels.back().empty || levels.back().last != currentTag())
            throw XMLDocError("Invalid nesting", place());
    }
    currentType = -1;
    currentTagOfStep.reset();
    if (xmlTextReaderRead(reader.get()) != 1)
        throw XMLReaderError("Unexpected end", place());
    ++stepCount;
    if (atElement()) {
        ++elementsSeen;
        Level& parent = levels.back();
        parent.append(currentTag());
        if (info(parent.last).segment == nullptr) {
            parent.segmentlessName = reinterpret_cast<const char*>(xmlTextReaderConstName(reader.get()));
            parent.segmentlessOrdinal = elementsSeen;
            parent.segmentlessLine = currentLine();
        }
        levels.emplace_back();
    } else if (atText() && isModelTextInsideUnknown()) {
        throw corruptPathError();
    }
}

bool XMLReader::isModelTextInsideUnknown() const
{
    // Standing on text, the element that holds it is the last child of the last level but
    // one. Text inside an editor's element is passed over, except where the element stands
    // inside one that holds model text: the text would be part of the model, and without a
    // path it cannot be read, so it must not vanish.
    std::size_t level = levels.size() - 1;
    bool inUnknown = false;
    while (level > 0 && !levels[level - 1].empty && levels[level - 1].last == XmlTag::unknown) {
        inUnknown = true;
        --level;
    }
    return inUnknown && level > 0 && !levels[level - 1].empty && holdsModelText(levels[level - 1].last);
}

bool XMLReader::findElement(XmlTag tag, bool skipEmpty)
{
    for (;;) {
        // Nothing is looked for past the root's end: what is missing there is missing, and
        // the reading ends orderly instead of running into the end of the document.
        if (atEndElement() && levels.size() == 2)
            return false;
        if (atElement()) {
            const XmlTag found = currentTag();
            if (found == tag && !(skipEmpty && isEmptyElement()))
                return true;
            if (found != tag && found != XmlTag::unknown)
                return false;
        }
        read();
    }
}

bool XMLReader::isEndOf(XmlTag tag)
{
    // Comments and processing instructions count as white space here: one standing before
    // an end tag must not let the lists that look for the end scan on into the next element.
    for (;;) {
        const int type = nodeType();
        if (type != XML_READER_TYPE_WHITESPACE && type != XML_READER_TYPE_SIGNIFICANT_WHITESPACE &&
            type != XML_READER_TYPE_COMMENT && type != XML_READER_TYPE_PROCESSING_INSTRUCTION)
            break;
        read();
    }
    return atEndElement() && currentTag() == tag;
}

void XMLReader::skipElement(XmlTag tag)
{
    if (isEmptyElement()) {
        read();
        return;
    }
    read();
    finishElement(tag);
}

void XMLReader::finishElement(XmlTag tag)
{
    while (!isEndOf(tag))
        read();
    read();
}

// ---- paths and positions --------------------------------------------------------------------

std::string XMLReader::makePath()
{
    // Every piece of model text gets its path. The segments stay written in the path text
    // from one path to the next; those of levels whose last child changed since, and of every
    // level after the first of them (opened since), are written again.
    std::size_t end = 0;
    bool corrupt = false;
    bool rewrite = false;
    for (Level& level : levels) {
        if (level.empty)
            break;
        if (rewrite || !level.written) {
            rewrite = true;
            pathText.resize(end);
            const TagInfo& tag = info(level.last);
            level.corrupt = corrupt || tag.segment == nullptr;
            if (!level.corrupt) {
                pathText += tag.segment;
                if (tag.indexed) {
                    char rank[12];
                    const auto written = std::to_chars(std::begin(rank), std::end(rank),
                                                       level.counts[static_cast<std::size_t>(level.last)]);
                    pathText.append(rank, written.ptr);
                    pathText += ']';
                }
            }
            level.pathEnd = static_cast<uint32_t>(pathText.size());
            level.written = true;
        }
        corrupt = level.corrupt;
        end = level.pathEnd;
    }
    if (corrupt)
        throw corruptPathError();
    return pathText.substr(0, end);
}

XMLDocError XMLReader::corruptPathError() const
{
    for (const Level& level : levels) {
        if (level.empty)
            break;
        if (info(level.last).segment == nullptr)
            return XMLDocError("XPath is corrupted: no model text may stand inside the element \"" +
                                   level.segmentlessName + "\"",
                               // At the element's own place: the parser may have read far
                               // ahead of it, to the end of a document written on one line.
                               elementPlace(level.segmentlessOrdinal, level.segmentlessLine,
                                            level.segmentlessName));
    }
    return XMLDocError("XPath is corrupted", place());
}

void XMLReader::elementPosition(const std::string& path)
{
    positionReset(builder, path);
    positionStep(builder, 1);
}

void XMLReader::textPosition(const std::string& path, std::size_t length)
{
    positionReset(builder, path);
    positionStep(builder, static_cast<uint32_t>(length));
}

int32_t XMLReader::parseText(const char* text, xta_part_t part)
{
    return parseText(text, part, makePath());
}

int32_t XMLReader::parseText(const char* text, xta_part_t part, const std::string& path)
{
    try {
        return parseXTA(text, builder, newSyntax, part, path) == 0 ? 0 : -1;
    } catch (const NotSupportedException& refused) {
        // Text that asks for something this builder cannot build (a query written inside
        // the model, say) is an error of the model at the place the parser had reached.
        builder->handleError(TypeException(refused.what()));
        return -1;
    }
}

void XMLReader::report(const std::string& message)
{
    builder->handleError(TypeException(message));
}

// ---- names and references -------------------------------------------------------------------

std::string XMLReader::readName(bool raw)
{
    if (!atText())
        return {};
    const std::string text = nodeValue();
    textPosition(makePath(), text.size());
    std::string name;
    if (raw) {
        name = text;
    } else {
        const char* problem = nullptr;
        name = scanIdentifier(text, problem);
        if (problem != nullptr) {
            report(problem);
            return {};
        }
    }
    if (isKeyword(name.c_str(), syntax_bits::OLD | syntax_bits::PROPERTY)) {
        report("$Keywords_are_not_allowed_here");
        return {};
    }
    return name;
}

std::string XMLReader::readChildName(XmlTag tag, bool raw)
{
    if (!findElement(tag, true))
        return {};
    read();
    return readName(raw);
}

std::string XMLReader::readNameElement(bool raw)
{
    std::string name = readChildName(XmlTag::name, raw);
    if (raw && name.empty())
        report("$Instance_name_is_required");
    return name;
}

std::string XMLReader::requiredId(const std::string& path, const char* message)
{
    std::optional<std::string> id = attribute("id");
    if (!id) {
        elementPosition(path);
        throw TypeException(message);
    }
    return std::move(*id);
}

const std::string& XMLReader::lookupId(const std::optional<std::string>& id)
{
    if (!id)
        throw XMLDocError("Missing reference: the element names no id", place());
    const auto found = ids.find(*id);
    if (found == ids.end())
        throw missingReference(*id);
    return found->second;
}

XMLDocError XMLReader::missingReference(const std::string& id)
{
    const XMLTextPlace here = place();
    // The reading ends at this error, so the rest of the document may be searched for the id:
    // an element that has it but stands after the reference is out of order, and says so.
    const auto* wanted = reinterpret_cast<const xmlChar*>(id.c_str());
    while (xmlTextReaderRead(reader.get()) == 1) {
        if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT)
            continue;
        const std::unique_ptr<xmlChar, XmlFree> value(
            xmlTextReaderGetAttribute(reader.get(), reinterpret_cast<const xmlChar*>("id")));
        if (!value || !xmlStrEqual(value.get(), wanted))
            continue;
        const xmlNode* node = xmlTextReaderCurrentNode(reader.get());
        const long line = node != nullptr ? xmlGetLineNo(node) : -1;
        return XMLDocError("Missing reference: no element before this one has the id \"" + id + "\"; the " +
                               reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader.get())) +
                               " with that id stands after it" +
                               (line > 0 ? ", at line " + std::to_string(line) : std::string()) + ", out of order",
                           here);
    }
    return XMLDocError("Missing reference: no element has the id \"" + id + "\"", here);
}

std::optional<XMLReader::Misplaced> XMLReader::misplacement(std::size_t container,
                                                           std::initializer_list<XmlTag> mayFollow)
{
    if (!atElement() || levels.size() < 3)
        return std::nullopt;
    const XmlTag tag = currentTag();
    if (tag == XmlTag::unknown || info(tag).segment == nullptr)
        return std::nullopt;
    // The level of the element's siblings: above the container's children, the container has
    // ended and what was looked for is simply missing.
    const std::size_t siblings = levels.size() - 2;
    if (siblings < container)
        return std::nullopt;
    if (siblings == container && std::find(mayFollow.begin(), mayFollow.end(), tag) != mayFollow.end())
        return std::nullopt;
    Misplaced found{std::string("The element \"") + info(tag).name + "\"", {}};
    try {
        makePath();
    } catch (const XMLDocError&) {
        found.insideUnknown = true;
        return found;
    }
    const XmlTag parent = levels[siblings - 1].last;
    if (const char* order = childOrder(parent))
        found.order = std::string(": inside \"") + info(parent).name + "\" the order is " + order;
    return found;
}

bool XMLReader::reportMisplaced(std::size_t container, std::initializer_list<XmlTag> mayFollow)
{
    const std::optional<Misplaced> found = misplacement(container, mayFollow);
    if (!found)
        return false;
    // Whatever was looked for may well follow: the wrapper is what hides the element.
    if (found->insideUnknown)
        throw corruptPathError();
    // Every list after the first that stops here would say the same.
    if (misplacedStep == stepCount)
        return true;
    misplacedStep = stepCount;
    // At the element's own place in the document: its path may be that of another element
    // (/nta/declaration names the first declaration).
    documentPosition(elementPlace());
    report(found->element + " stands where it may not" + found->order);
    return true;
}

void XMLReader::documentPosition(XMLTextPlace where)
{
    positionReset(builder, "");
    if (where.line > 1)
        positionNewlines(builder, static_cast<uint32_t>(where.line - 1));
    if (where.column > 1)
        positionStep(builder, static_cast<uint32_t>(where.column - 1));
    positionStep(builder, 1);
}

long XMLReader::currentLine() const
{
    xmlNode* node = xmlTextReaderCurrentNode(reader.get());
    const long line = node != nullptr ? xmlGetLineNo(node) : -1;
    return line > 0 ? line : 0;
}

XMLTextPlace XMLReader::elementPlace() const
{
    const auto* name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader.get()));
    return elementPlace(elementsSeen, currentLine(), name != nullptr ? name : "");
}

XMLTextPlace XMLReader::elementPlace(uint64_t ordinal, long line, const std::string& name) const
{
    if (line <= 0)
        return place();
    std::string_view text;
    if (source.text != nullptr) {
        text = std::string_view(source.text, source.length);
    } else if (!source.fileName.empty()) {
        if (!sourceFileText) {
            std::ifstream file(source.fileName, std::ios::binary);
            sourceFileText.emplace(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        text = *sourceFileText;
    }
    const std::optional<XMLTextPlace> tag = findStartTag(text, ordinal, name);
    // libxml2 keeps an element's line in 16 bits: a line it cannot tell is trusted to the text.
    if (tag && (tag->line == line || line >= 65535))
        return *tag;
    return {static_cast<int>(line), 1};
}

std::optional<XMLTextPlace> findStartTag(std::string_view text, uint64_t ordinal, std::string_view name)
{
    const auto skipPast = [&](std::size_t from, std::string_view end) {
        const std::size_t found = text.find(end, from);
        return found == std::string_view::npos ? text.size() : found + end.size();
    };
    // A tag or declaration ends at the first '>' outside quotes (an attribute value may hold
    // '>'); the document type declaration's internal subset nests in brackets.
    const auto skipMarkup = [&](std::size_t from) {
        char quote = 0;
        int depth = 0;
        for (std::size_t i = from; i < text.size(); ++i) {
            const char c = text[i];
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                return i + 1;
            }
        }
        return text.size();
    };
    uint64_t seen = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            at = skipPast(at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = skipPast(at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = skipPast(at + 2, "?>");
        } else if (rest.starts_with("<!") || rest.starts_with("</")) {
            at = skipMarkup(at + 2);
        } else if (++seen < ordinal) {
            at = skipMarkup(at + 1);
        } else {
            const std::string_view written = rest.substr(1, name.size());
            const char after = rest.size() > name.size() + 1 ? rest[name.size() + 1] : '>';
            if (written != name || !(after == '>' || after == '/' || std::isspace(static_cast<unsigned char>(after))))
                return std::nullopt;
            const std::string_view before = text.substr(0, at);
            const std::size_t lineStart = before.rfind('\n');
            const auto line = 1 + std::count(before.begin(), before.end(), '\n');
            const std::size_t column = lineStart == std::string_view::npos ? at + 1 : at - lineStart;
            return XMLTextPlace{static_cast<int>(line), static_cast<int>(column)};
        }
    }
    return std::nullopt;
}

XMLTextPlace XMLReader::place() const
{
    // The parser reads ahead of the node the reader stands on: the node's own line is the
    // place, with the parser's column when the parser is still on that line.
    const int parserLine = xmlTextReaderGetParserLineNumber(reader.get());
    const int parserColumn = xmlTextReaderGetParserColumnNumber(reader.get());
    xmlNode* node = xmlTextReaderCurrentNode(reader.get());
    const long nodeLine = node != nullptr ? xmlGetLineNo(node) : -1;
    if (nodeLine <= 0 || nodeLine == parserLine)
        return {parserLine, parserColumn};
    return {static_cast<int>(nodeLine), 1};
}

std::string XMLReader::readReference(const char* attributeName)
{
    std::string name = lookupId(attribute(attributeName));
    read();
    return name;
}

int32_t XMLReader::readInteger()
{
    read();
    if (!atText())
        return -1;
    const char* text = nodeValue();
    textPosition(makePath(), std::strlen(text));
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

int32_t XMLReader::readLscLocation()
{
    if (findElement(XmlTag::lsclocation, true)) {
        const int32_t location = readInteger();
        if (location != -1)
            return location;
    }
    throw XMLDocError("Missing LSC location", place());
}

template <typename Steps>
void XMLReader::inElementScope(XmlTag tag, Steps steps)
{
    const uint64_t before = stepCount;
    try {
        steps();
    } catch (const TypeException& error) {
        builder->handleError(error);
        if (stepCount == before && atElement() && currentTag() == tag)
            skipElement(tag);
    }
}

// ---- the document's parts -------------------------------------------------------------------

void XMLReader::readTextOf(XmlTag tag, xta_part_t part)
{
    if (!findElement(tag, true))
        return;
    read();
    if (atText())
        parseText(nodeValue(), part);
}

bool XMLReader::readTemplate()
{
    if (!findElement(XmlTag::templ, true))
        return false;
    const std::string path = makePath();
    // Standing on the template's start tag, the last level is that of its children.
    const std::size_t templateLevel = levels.size() - 1;
    read();
    bool begun = false;
    bool initPending = false;
    inElementScope(XmlTag::templ, [&] {
        const std::string name = readNameElement(false);
        readTextOf(XmlTag::parameter, S_PARAMETERS);
        elementPosition(path);
        builder->procBegin(name.c_str(), true, "", "");
        begun = true;
        readTextOf(XmlTag::declaration, S_DECLARATION);
        while (readLocation()) {}
        while (readBranchpoint()) {}
        elementPosition(path);
        initPending = !readInit(templateLevel);
        while (readTransition()) {}
        // The init was missed where the transitions began: an element out of order that ends
        // them (the init itself, a location) is named instead.
        if (initPending) {
            initPending = false;
            if (!reportMisplaced(templateLevel, {})) {
                elementPosition(path);
                report("$Missing_initial_location");
            }
        }
    });
    if (initPending) {
        elementPosition(path);
        report("$Missing_initial_location");
    }
    // Outside the scope, so that the template is closed also when its reading failed
    // half-way: the templates after it must not resolve names in its frame.
    if (begun) {
        elementPosition(path);
        builder->procEnd();
    }
    return true;
}

bool XMLReader::readLocation()
{
    if (!findElement(XmlTag::location))
        return false;
    inElementScope(XmlTag::location, [&] {
        const std::string path = makePath();
        const std::string id = requiredId(path, "Every location must have an id attribute");
        read();
        std::string name = readNameElement(false);
        bool hasInvariant = false;
        bool hasRate = false;
        int32_t parsedPart = -1;
        while (readLabel(XmlTag::location, parsedPart)) {
            hasInvariant = hasInvariant || parsedPart == S_INVARIANT;
            hasRate = hasRate || parsedPart == S_EXPONENTIALRATE;
        }
        const bool urgent = findElement(XmlTag::urgent);
        if (urgent)
            read();
        const bool committed = findElement(XmlTag::committed);
        if (committed)
            read();
        if (isBlank(name))
            name = "_" + id;
        ids[id] = name;
        elementPosition(path);
        builder->procState(name.c_str(), hasInvariant, hasRate);
        if (committed)
            builder->procStateCommit(name.c_str());
        if (urgent)
            builder->procStateUrgent(name.c_str());
    });
    return true;
}

bool XMLReader::readBranchpoint()
{
    if (!findElement(XmlTag::branchpoint))
        return false;
    inElementScope(XmlTag::branchpoint, [&] {
        const std::string path = makePath();
        const std::string id = requiredId(path, "Every branchpoint must have an id attribute");
        const std::string name = "_" + id;
        ids[id] = name;
        elementPosition(path);
        builder->procBranchpoint(name.c_str());
        read();
    });
    return true;
}

bool XMLReader::readInit(std::size_t templateLevel)
{
    if (!findElement(XmlTag::init)) {
        // Where the transitions begin, what ends them tells whether an element out of order
        // hid the init.
        if (atElement() && currentTag() == XmlTag::transition && levels.size() - 2 == templateLevel)
            return false;
        if (!reportMisplaced(templateLevel, {XmlTag::transition}))
            report("$Missing_initial_location");
        return true;
    }
    const std::optional<std::string> ref = attribute("ref");
    if (ref) {
        const std::string name = lookupId(ref);
        try {
            builder->procStateInit(name.c_str());
        } catch (const TypeException& error) {
            builder->handleError(error);
        }
    } else {
        report("$Missing_initial_location");
    }
    read();
    return true;
}

bool XMLReader::readTransition()
{
    if (!findElement(XmlTag::transition, true))
        return false;
    std::string from;
    std::string to;
    bool begun = false;
    inElementScope(XmlTag::transition, [&] {
        const std::optional<std::string> controllableText = attribute("controllable");
        const bool controllable = !controllableText || *controllableText == "true";
        const std::string action = attribute("action").value_or("SKIP");
        read();
        if (!findElement(XmlTag::source))
            throw TypeException("Missing source element");
        from = readReference("ref");
        if (!findElement(XmlTag::target))
            throw TypeException("Missing target element");
        to = readReference("ref");
        builder->procEdgeBegin(from.c_str(), to.c_str(), controllable, action.c_str());
        begun = true;
        int32_t parsedPart = -1;
        while (readLabel(XmlTag::transition, parsedPart)) {}
        while (findElement(XmlTag::nail, true))
            read();
    });
    // The edge's select scope is closed whatever happened to its labels.
    if (begun)
        builder->procEdgeEnd(from.c_str(), to.c_str());
    return true;
}

bool XMLReader::readLabel(XmlTag owner, int32_t& parsedPart)
{
    parsedPart = -1;
    if (!findElement(XmlTag::label, true))
        return false;
    const std::string path = makePath();
    const std::optional<std::string> kind = attribute("kind");
    if (!kind)
        throw TypeException("A label must have a \"kind\" attribute");
    read();
    if (!atText())
        return true;
    const LabelKind* entry = findLabelKind(*kind);
    if (entry == nullptr) {
        if (!isEditorLabelKind(*kind)) {
            elementPosition(path);
            builder->handleWarning(TypeException("A label of the unknown kind \"" + *kind + "\" is ignored"));
        }
        return true;
    }
    if (entry->owner != owner) {
        elementPosition(path);
        builder->handleWarning(TypeException("A label of kind \"" + *kind + "\" does not belong to " +
                                             ownerName(owner) + " and is ignored"));
        return true;
    }
    // Stepping into the label's text opened no element: the label's path is the text's.
    if (parseText(nodeValue(), entry->part, path) == 0)
        parsedPart = entry->part;
    return true;
}

void XMLReader::readRequiredLabel(XmlTag owner)
{
    int32_t parsedPart = -1;
    if (readLabel(owner, parsedPart))
        return;
    positionReset(builder, makePath());
    switch (owner) {
    case XmlTag::message: report("$Message_label_is_required"); break;
    case XmlTag::update: report("$Update_label_is_required"); break;
    default: report("$Condition_label_is_required"); break;
    }
}

bool XMLReader::readLsc()
{
    if (!findElement(XmlTag::lsc, true))
        return false;
    const std::string path = makePath();
    read();
    bool begun = false;
    inElementScope(XmlTag::lsc, [&] {
        const std::string name = readNameElement(false);
        builder->lscTemplateNames.push_back(name);
        readTextOf(XmlTag::parameter, S_PARAMETERS);
        lscType = readChildName(XmlTag::type, false);
        lscMode = readChildName(XmlTag::mode, false);
        elementPosition(path);
        builder->procBegin(name.c_str(), false, lscType, lscMode);
        begun = true;
        readTextOf(XmlTag::declaration, S_DECLARATION);
        while (findElement(XmlTag::yloccoord))
            read();
        while (readInstanceLine()) {}
        readPrechart();
        while (readMessage()) {}
        while (readCondition()) {}
        while (readUpdate()) {}
    });
    if (begun) {
        elementPosition(path);
        builder->procEnd();
    }
    return true;
}

bool XMLReader::readInstanceLine()
{
    if (!findElement(XmlTag::instance))
        return false;
    inElementScope(XmlTag::instance, [&] {
        const std::string path = makePath();
        const std::string id = requiredId(path, "Every instance must have an id attribute");
        read();
        elementPosition(path);
        const std::string name = readNameElement(true);
        ids[id] = name;
        elementPosition(path);
        builder->procInstanceLine();
        parseText(name.c_str(), S_INSTANCELINE);
    });
    return true;
}

void XMLReader::readPrechart()
{
    if (!findElement(XmlTag::prechart)) {
        prechartLocation = -1;
        builder->hasPrechart(false);
        return;
    }
    inElementScope(XmlTag::prechart, [&] {
        const std::string path = makePath();
        read();
        prechartLocation = readLscLocation();
        if (equalsIgnoringCase(lscType, "existential")) {
            elementPosition(path);
            report("$Existential_charts_must_not_have_prechart");
        }
        builder->hasPrechart(true);
    });
}

bool XMLReader::readMessage()
{
    if (!findElement(XmlTag::message, true))
        return false;
    inElementScope(XmlTag::message, [&] {
        const std::string path = makePath();
        read();
        if (!findElement(XmlTag::source))
            throw TypeException("Missing source element");
        const std::string from = readReference("ref");
        if (!findElement(XmlTag::target))
            throw TypeException("Missing target element");
        const std::string to = readReference("ref");
        const int32_t location = readLscLocation();
        elementPosition(path);
        builder->procMessage(from.c_str(), to.c_str(), location, location < prechartLocation);
        elementPosition(path);
        readRequiredLabel(XmlTag::message);
    });
    return true;
}

bool XMLReader::readCondition()
{
    if (!findElement(XmlTag::condition, true))
        return false;
    inElementScope(XmlTag::condition, [&] {
        const std::string path = makePath();
        read();
        std::vector<std::string> anchors;
        while (findElement(XmlTag::anchor))
            anchors.push_back(readReference("instanceid"));
        if (anchors.empty())
            throw TypeException("Missing anchor element");
        const int32_t location = readLscLocation();
        elementPosition(path);
        if (!findElement(XmlTag::temperature))
            throw TypeException("Missing temperature");
        read();
        const std::string temperature = readName(false);
        builder->procCondition(anchors, location, location < prechartLocation, temperature == "hot");
        readRequiredLabel(XmlTag::condition);
    });
    return true;
}

bool XMLReader::readUpdate()
{
    if (!findElement(XmlTag::update, true))
        return false;
    inElementScope(XmlTag::update, [&] {
        const std::string path = makePath();
        read();
        if (!findElement(XmlTag::anchor))
            throw TypeException("Missing anchor element");
        const std::string anchor = readReference("instanceid");
        const int32_t location = readLscLocation();
        elementPosition(path);
        builder->procLscUpdate(anchor.c_str(), location, location < prechartLocation);
        readRequiredLabel(XmlTag::update);
    });
    return true;
}

namespace {

const char* orNull(const std::optional<std::string>& text)
{
    return text ? text->c_str() : nullptr;
}

}  // namespace

void XMLReader::readQueries()
{
    if (!findElement(XmlTag::queries))
        return;
    if (isEmptyElement()) {
        read();
        return;
    }
    read();
    // Model options, in every form: self-closing, with an end tag, with content. Key and
    // value are always those of the start tag.
    while (!isEndOf(XmlTag::queries) && findElement(XmlTag::option)) {
        const std::optional<std::string> key = attribute("key");
        const std::optional<std::string> value = attribute("value");
        builder->modelOption(orNull(key), orNull(value));
        skipElement(XmlTag::option);
    }
    while (!isEndOf(XmlTag::queries) && readQuery()) {}
    finishElement(XmlTag::queries);
}

bool XMLReader::readQuery()
{
    if (!findElement(XmlTag::query))
        return false;
    if (isEmptyElement()) {
        read();
        return true;
    }
    read();
    builder->queryBegin();
    if (!isEndOf(XmlTag::query) && findElement(XmlTag::formula)) {
        const std::string path = makePath();
        const bool empty = isEmptyElement();
        read();
        if (!empty) {
            // The formula is kept as written, white space included; nothing between the
            // tags gives no text at all.
            builder->queryFormula(innerText(), path.c_str());
            finishElement(XmlTag::formula);
        }
    }
    if (!isEndOf(XmlTag::query) && findElement(XmlTag::comment)) {
        if (isEmptyElement()) {
            read();
        } else {
            read();
            builder->queryComment(innerText());
            finishElement(XmlTag::comment);
        }
    }
    while (!isEndOf(XmlTag::query) && findElement(XmlTag::option)) {
        const std::optional<std::string> key = attribute("key");
        const std::optional<std::string> value = attribute("value");
        builder->queryOption(orNull(key), orNull(value));
        skipElement(XmlTag::option);
    }
    if (!isEndOf(XmlTag::query) && findElement(XmlTag::expect)) {
        if (isEmptyElement()) {
            read();
        } else {
            builder->expectationBegin();
            const std::optional<std::string> outcome = attribute("outcome");
            const std::optional<std::string> type = attribute("type");
            const std::optional<std::string> value = attribute("value");
            builder->expectationValue(orNull(outcome), orNull(type), orNull(value));
            read();
            while (!isEndOf(XmlTag::expect) && findElement(XmlTag::resource)) {
                const std::optional<std::string> name = attribute("type");
                const std::optional<std::string> amount = attribute("value");
                const std::optional<std::string> unit = attribute("unit");
                builder->expectResource(orNull(name), orNull(amount), orNull(unit));
                skipElement(XmlTag::resource);
            }
            builder->expectationEnd();
            finishElement(XmlTag::expect);
        }
    }
    while (!isEndOf(XmlTag::query) && findElement(XmlTag::result))
        skipElement(XmlTag::result);
    builder->queryEnd();
    finishElement(XmlTag::query);
    return true;
}

void XMLReader::parse()
{
    if (!findElement(XmlTag::nta, true) && !findElement(XmlTag::project, true))
        throw TypeException("$Missing_nta_or_project_tag");
    isNta = findElement(XmlTag::nta, true);
    const XmlTag root = isNta ? XmlTag::nta : XmlTag::project;
    const std::string rootPath = makePath();
    const std::size_t rootLevel = levels.size() - 1;
    read();
    readTextOf(XmlTag::declaration, S_DECLARATION);
    while (readTemplate()) {}
    while (readLsc()) {}
    if (findElement(XmlTag::instantiation)) {
        const std::string path = makePath();
        read();
        parseText(atText() ? nodeValue() : "", S_INST, path);
    }
    if (findElement(XmlTag::system)) {
        const std::string path = makePath();
        const bool empty = isEmptyElement();
        read();
        if (atText()) {
            parseText(nodeValue(), S_SYSTEM);
        } else {
            elementPosition(path);
            report("$syntax_error: $unexpected $end");
        }
        if (!empty)
            finishElement(XmlTag::system);
    } else if (!reportMisplaced(rootLevel, {XmlTag::queries})) {
        elementPosition(rootPath);
        report("$Missing_system_tag");
    }
    // What stands between the system and the queries (comments, instructions, the editor's
    // own elements) is passed over by the search for the queries, which stops at the root's end.
    // A part of the model standing there is passed over unread, and so is what follows it: it
    // cannot change the system, but it is named.
    if (!isEndOf(root)) {
        // (An element out of order that stands where the system was looked for is named already.)
        const std::optional<Misplaced> found =
            findElement(XmlTag::queries) || misplacedStep == stepCount ? std::nullopt
                                                                        : misplacement(rootLevel, {XmlTag::queries});
        if (found && !found->insideUnknown) {
            documentPosition(elementPlace());
            builder->handleWarning(TypeException(found->element +
                                                 " stands after the system, where it is not read, nor is anything "
                                                 "that follows it" + found->order));
        }
        readQueries();
    }
    builder->done();
}

}  // namespace TIRNA

namespace {

// The first fault libxml2 found in the document text: its description and where it lies.
struct FirstFault
{
    std::string message;
    TIRNA::XMLTextPlace place;
};

// libxml2's own diagnostics would go to standard error: the first is kept instead, to tell
// the user what is wrong when the document cannot be read.
void keepFirstFault(void* target, xmlErrorPtr error)
{
    auto& first = *static_cast<std::optional<FirstFault>*>(target);
    if (first || error == nullptr || error->level < XML_ERR_ERROR)
        return;
    std::string message = error->message != nullptr ? error->message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    first = FirstFault{std::move(message), {error->line, error->int2}};
}

int32_t readDocument(xmlTextReaderPtr reader, TIRNA::ParserBuilder* builder, bool newSyntax,
                     TIRNA::XMLSourceText source)
{
    if (reader == nullptr)
        return -1;
    std::optional<FirstFault> fault;
    xmlTextReaderSetStructuredErrorHandler(reader, keepFirstFault, &fault);
    try {
        TIRNA::XMLReader document(reader, builder, newSyntax, std::move(source));
        document.parse();
    } catch (const TIRNA::XMLReaderError&) {
        // The reading broke off where libxml2 found the text faulty: that fault is the cause.
        if (!fault)
            throw;
        throw TIRNA::XMLReaderError("Unexpected end: " + fault->message, fault->place);
    }
    return 0;
}

}  // namespace

int32_t parseXMLBuffer(const char* text, TIRNA::ParserBuilder* builder, bool newSyntax)
{
    const std::size_t length = std::strlen(text);
    if (length == 0)
        throw TIRNA::XMLReaderError("Unexpected end: Document is empty", {1, 1});
    if (length > static_cast<std::size_t>(INT32_MAX))
        return -1;
    return readDocument(xmlReaderForMemory(text, static_cast<int>(length), "", "",
                                           XML_PARSE_RECOVER | XML_PARSE_NOCDATA | XML_PARSE_HUGE),
                        builder, newSyntax, {text, length, {}});
}

int32_t parseXMLFile(const char* fileName, TIRNA::ParserBuilder* builder, bool newSyntax)
{
    return readDocument(xmlReaderForFile(fileName, "",
                                         XML_PARSE_RECOVER | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA |
                                             XML_PARSE_HUGE),
                        builder, newSyntax, {nullptr, 0, fileName});
}

std::vector<int> xmlElementLines(const char* fileName, const std::vector<std::string>& paths)
{
    std::vector<int> lines(paths.size(), 0);
    std::unordered_map<std::string, std::vector<std::size_t>> wanted;
    for (std::size_t i = 0; i < paths.size(); ++i)
        wanted[paths[i]].push_back(i);
    const std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> reader(
        xmlReaderForFile(fileName, "", XML_PARSE_RECOVER | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA | XML_PARSE_HUGE),
        xmlFreeTextReader);
    if (!reader)
        return lines;
    // What the document says of its own faults was said when it was loaded.
    xmlTextReaderSetStructuredErrorHandler(reader.get(), [](void*, xmlErrorPtr) {}, nullptr);
    // The paths are built as the reader builds them: per open element, where its path ends,
    // whether a path can pass through it, and how many children of each tag it had so far.
    struct Open
    {
        std::size_t pathEnd = 0;
        bool reachable = true;
        std::array<uint32_t, TIRNA::xmlTagCount> counts{};
    };
    std::vector<Open> open(1);
    std::string path;
    std::size_t left = wanted.size();
    while (left > 0 && xmlTextReaderRead(reader.get()) == 1) {
        if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT)
            continue;
        const auto depth = static_cast<std::size_t>(std::max(xmlTextReaderDepth(reader.get()), 0));
        if (depth >= open.size())
            continue;  // cannot happen: every element opened the level of its children
        open.resize(depth + 1);
        Open& parent = open[depth];
        const TIRNA::XmlTag tag =
            TIRNA::lookupXMLTag(reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader.get())));
        const uint32_t rank = ++parent.counts[static_cast<std::size_t>(tag)];
        const char* segment = TIRNA::tagInfo[static_cast<std::size_t>(tag)].segment;
        Open child{parent.pathEnd, parent.reachable && segment != nullptr, {}};
        if (child.reachable) {
            path.resize(parent.pathEnd);
            path += segment;
            if (TIRNA::tagInfo[static_cast<std::size_t>(tag)].indexed)
                path += std::to_string(rank) + ']';
            child.pathEnd = path.size();
            const auto found = wanted.find(path);
            if (found != wanted.end()) {
                const long line = xmlGetLineNo(xmlTextReaderCurrentNode(reader.get()));
                for (std::size_t index : found->second)
                    lines[index] = line > 0 ? static_cast<int>(line) : 0;
                wanted.erase(found);
                --left;
            }
        }
        open.push_back(child);
    }
    return lines;
}
