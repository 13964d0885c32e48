// vaskel-check [options] MODEL.xml [QUERIES]: the engine's test and benchmark driver. It
// loads and checks the model, reads its queries (or those of the query file) and answers
// them without the protocol.

#include "tirna/system.h"
#include "verifier/check_driver.h"
#include "verifier/option_summary.h"
#include "verifier/property_builder.h"

#include <iostream>
#include <memory>

int main(int argc, char* argv[])
{
    const CheckCommandLine commandLine = readCheckCommandLine(argc, argv, std::cout, std::cerr);
    if (!commandLine.options)
        return commandLine.exitStatus;
    const VerificationOptions& options = *commandLine.options;

    TIRNA::TimedAutomataSystem document;
    if (!loadCheckModel(options, document, checkLibraryPaths(argv[0]), std::cerr))
        return 1;
    const auto builder = std::make_shared<PropertyBuilder>(document, nullptr);
    if (!readCheckQueries(options, document, *builder, std::cerr))
        return 1;
    if (!options.noSummary)
        printOptionsSummary(options, std::cout);

    const std::vector<const Property*> queries = selectCheckQueries(options, *builder);
    for (const Property* query : queries)
        std::cout << query->formula.toString() << '\n';
    // Queries are answered by the model checker, which this build does not have yet.
    std::cerr << argv[0] << ": " << queries.size() << " queries read; the model checker that answers them is not "
              << "built yet\n";
    return 2;
}
