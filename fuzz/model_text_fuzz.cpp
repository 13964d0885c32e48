// Fuzz target: the loader of models written as text.
#include "fuzz_support.h"
#include "tirna/loading/loaders.h"
#include "tirna/document/system.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = fuzzText(data, size);
    TIRNA::TimedAutomataSystem document;
    try {
        loadXTAString(text.c_str(), &document, true);
    } catch (const std::exception&) {
        // Refused input.
    }
    return 0;
}
