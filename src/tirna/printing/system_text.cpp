// Plain-text forms of the document's records, in the modelling language's own notation.

#include "tirna/document/system.h"

namespace TIRNA {

namespace {

std::string text(const expression_t& e) { return e.toString(false); }

// Joins the pieces with ", ".
std::string joined(const std::vector<std::string>& pieces)
{
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i)
        out += (i > 0 ? ", " : "") + pieces[i];
    return out;
}

// An edge end is a location or a branchpoint; with a null location the branchpoint is
// dereferenced, so one of the two must be set.
std::string endpointText(const location_t* location, const branchpoint_t* branchpoint)
{
    if (location != nullptr)
        return location->toString();
    return "BRANCHPOINT (" + branchpoint->uid.getName() + ")";
}

}  // namespace

std::string location_t::toString() const { return "LOCATION (" + uid.getName() + ", " + text(invariant) + ")"; }

std::string edge_t::toString() const
{
    return "EDGE (" + endpointText(src, srcb) + " " + endpointText(dst, dstb) + ")\n\t" + text(guard) + ", " +
           text(sync) + ", " + text(assign);
}

std::string chan_priority_t::toString() const
{
    // The default entry is an empty expression, at the head or anywhere in the list.
    const auto entry = [](const expression_t& channel) { return channel.empty() ? std::string("default") : text(channel); };
    std::string out = "chan priority " + entry(head);
    for (const auto& [separator, channel] : tail) {
        // The sign < gets a space on both sides, while another separator stays with the entry
        // before it: head a, then ',' with b and '<' with an empty entry, gives chan priority a, b
        // < default.
        if (separator == '<')
            out += ' ';
        out += separator;
        out += ' ';
        out += entry(channel);
    }
    return out;
}

std::string instance_t::argumentsText() const
{
    std::vector<std::string> pieces;
    for (uint32_t i = 0; i < parameters.getSize(); ++i) {
        auto found = mapping.find(parameters[static_cast<int32_t>(i)]);
        // An unbound parameter keeps its place as an empty piece: with the middle one of three
        // unbound the text is like 1, , 3.
        pieces.push_back(found == mapping.end() ? std::string() : text(found->second));
    }
    return joined(pieces);
}

std::string instance_t::parametersText() const
{
    std::vector<std::string> pieces;
    for (uint32_t i = 0; i < parameters.getSize(); ++i) {
        const symbol_t& parameter = parameters[static_cast<int32_t>(i)];
        // The name goes inside the declarator, as in int &p for a reference or int[0,5] x[3] for
        // an array.
        pieces.push_back(declaratorText(parameter.getType(), parameter.getName()));
    }
    return joined(pieces);
}

// Lists bound parameters in the order of the mapping, which need not be that of the parameters; an
// empty mapping gives an empty text.
std::string instance_t::mappingText() const
{
    std::string out;
    for (const auto& [parameter, argument] : mapping)
        out += parameter.getName() + " = " + text(argument) + "\n";
    return out;
}

}  // namespace TIRNA
