#pragma once
// The front door of model parsing and checking.
//
// Each loader fills a document the caller owns and keeps: it parses a model (an XML
// document or plain model text) into the document through a system builder and, when the
// parse left no error, type-checks it. Errors and warnings of the model are not returned:
// they end up in the document (TIRNA::TimedAutomataSystem::hasErrors). The loaders add to
// what the document already holds; the caller hands over a new document for every model.
// A structural fault of an XML document (TIRNA::XMLReaderError, TIRNA::XMLDocError, and
// the TIRNA::TypeException of a document without a model root) is an error of the document
// with the line and column where the reading broke off and no element path; the reading
// ends there and no check runs. Text that asks for an operation the builder does not
// support is an error of the model where the parser stood.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tirna/language/expression.h"
#include "tirna/document/system.h"

/// Reads the NUL-terminated XML text into the document, type-checks it when the reading
/// recorded no error and then stores its supported analysis methods. Imported libraries are
/// looked up in librarySearchPaths. 0, or -1 when no XML reader could be made.
int32_t loadXMLBuffer(const char* text, TIRNA::TimedAutomataSystem* system, bool newSyntax,
                      const std::vector<std::filesystem::path>& librarySearchPaths);
/// The same for an XML file, without storing the supported methods (they keep their
/// defaults).
int32_t loadXMLFile(const char* fileName, TIRNA::TimedAutomataSystem* system, bool newSyntax,
                    const std::vector<std::filesystem::path>& librarySearchPaths);
/// A whole model written as text; true when the document holds no error afterwards.
bool loadXTAString(const char* text, TIRNA::TimedAutomataSystem* system, bool newSyntax);
/// The same, read from an open file.
bool loadXTAFile(std::FILE* file, TIRNA::TimedAutomataSystem* system, bool newSyntax);
/// One expression over the document's global declarations, typed when the document holds no
/// error after parsing; the empty expression when the text left none.
TIRNA::expression_t parseCheckedExpression(const char* text, TIRNA::TimedAutomataSystem* system, bool newSyntax);
