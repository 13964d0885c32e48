#include "tirna/loading/loaders.h"

#include "tirna/builders/expression_builder.h"
#include "tirna/typechecker/featurechecker.h"
#include "tirna/parser/notsupportedexception.h"
#include "tirna/parser/parser.h"
#include "tirna/builders/system_builder.h"
#include "tirna/document/typeexception.h"
#include "tirna/typechecker/typechecker.h"
#include "tirna/loading/xml_reader.h"

using TIRNA::TimedAutomataSystem;

namespace {

void typeCheck(TimedAutomataSystem& system)
{
    TIRNA::TypeChecker checker(system, false);
    system.accept(checker);
}

// An error of the document text itself (not of a piece of model text in it): no element
// path, and the line and column in the document where libxml2 found it.
void addDocumentError(TimedAutomataSystem& system, const std::string& message, TIRNA::XMLTextPlace place)
{
    TIRNA::Positions::entry_t line;
    line.line = place.line > 0 ? static_cast<uint32_t>(place.line) : 0;
    const uint32_t column = place.column > 0 ? static_cast<uint32_t>(place.column) - 1 : 0;
    system.getErrors().emplace_back(line, line, TIRNA::position_t(column, column), message, "");
}

// Reads an XML model through a builder that lives only for the reading, then checks it. A
// document that cannot be read whole is an error of the document at the place where the
// reading broke off, so that the caller finds every broken document among its errors.
template <typename Read>
int32_t loadXML(Read read, TimedAutomataSystem& system, const std::vector<std::filesystem::path>& librarySearchPaths,
                bool storeSupportedMethods)
{
    int32_t result;
    try {
        std::vector<std::filesystem::path> paths = librarySearchPaths;
        TIRNA::SystemBuilder builder(system, std::move(paths));
        result = read(&builder);
    } catch (const TIRNA::XMLReaderError& e) {
        addDocumentError(system, e.what(), e.place);
        result = 0;
    } catch (const TIRNA::XMLDocError& e) {
        addDocumentError(system, e.what(), e.place);
        result = 0;
    } catch (const TIRNA::TypeException& e) {
        // What ends the reading outside any element (a document without a model root): the
        // fault is the document as a whole, from its start.
        addDocumentError(system, e.what(), {1, 1});
        result = 0;
    }
    if (result == 0 && !system.hasErrors()) {
        typeCheck(system);
        if (storeSupportedMethods) {
            // Also after type errors: the flags describe the model as written.
            const TIRNA::FeatureChecker features(system);
            system.setSupportedMethods(features.symbolic, features.stochastic, features.concrete);
        }
    }
    return result;
}

template <typename Parse>
bool loadXTA(Parse parse, TimedAutomataSystem& system)
{
    {
        TIRNA::SystemBuilder builder(system, {});
        try {
            parse(&builder);  // the outcome is read from the document's errors
        } catch (const TIRNA::NotSupportedException& refused) {
            // Text that asks for something this builder cannot build (a query written inside
            // the model, say) is an error of the model at the place the parser had reached,
            // as it is when the same text comes inside a model document.
            builder.handleError(TIRNA::TypeException(refused.what()));
        }
    }
    if (!system.hasErrors())
        typeCheck(system);
    return !system.hasErrors();
}

}  // namespace

int32_t loadXMLBuffer(const char* text, TimedAutomataSystem* system, bool newSyntax,
                      const std::vector<std::filesystem::path>& librarySearchPaths)
{
    return loadXML([&](TIRNA::ParserBuilder* builder) { return parseXMLBuffer(text, builder, newSyntax); }, *system,
                   librarySearchPaths, true);
}

int32_t loadXMLFile(const char* fileName, TimedAutomataSystem* system, bool newSyntax,
                    const std::vector<std::filesystem::path>& librarySearchPaths)
{
    return loadXML([&](TIRNA::ParserBuilder* builder) { return parseXMLFile(fileName, builder, newSyntax); },
                   *system, librarySearchPaths, false);
}

bool loadXTAString(const char* text, TimedAutomataSystem* system, bool newSyntax)
{
    return loadXTA([&](TIRNA::ParserBuilder* builder) { return parseXTAString(text, builder, newSyntax); }, *system);
}

bool loadXTAFile(std::FILE* file, TimedAutomataSystem* system, bool newSyntax)
{
    return loadXTA([&](TIRNA::ParserBuilder* builder) { return parseXTAFile(file, builder, newSyntax); }, *system);
}

TIRNA::expression_t parseCheckedExpression(const char* text, TimedAutomataSystem* system, bool newSyntax)
{
    TIRNA::ExpressionBuilder builder(*system);
    parseXTA(text, &builder, newSyntax, S_EXPRESSION, "");
    TIRNA::ExpressionBuilder::ExpressionStack& stack = builder.getExpressions();
    TIRNA::expression_t result = stack.empty() ? TIRNA::expression_t() : stack.top();
    if (!system->hasErrors() && !result.empty()) {
        TIRNA::TypeChecker checker(*system, false);
        checker.typeExpression(result);
    }
    return result;
}
