#ifndef VASKEL_FUZZ_QUERY_PARSING_H
#define VASKEL_FUZZ_QUERY_PARSING_H

// The body shared by the query fuzz targets: load a fixed model, then let a property builder
// of the target's kind parse the fuzzed text against it. Refusals are exceptions; only
// crashes, sanitizer reports and hangs are faults.

#include "tirna/document/system.h"
#include "tirna/loading/loaders.h"

#include <exception>
#include <memory>
#include <string>

// Builder: constructible from (document, nullptr), with parse(const char*).
template <typename Builder>
void parseQueryAgainst(const char* modelText, const std::string& queryText)
{
    TIRNA::TimedAutomataSystem document;
    try {
        loadXMLBuffer(modelText, &document, true, {});
        const auto builder = std::make_shared<Builder>(document, nullptr);
        builder->parse(queryText.c_str());
    } catch (const std::exception&) {
        // Refused input.
    }
}

#endif
