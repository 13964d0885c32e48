// Fuzz target: the option text of queries and of the command line.
#include "fuzz_support.h"
#include "verifier/option_text.h"
#include "verifier/verification_options.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = fuzzText(data, size);
    VerificationOptions options;
    try {
        parseOptionString(options, text);
    } catch (const std::exception&) {
        // Refused input.
    }
    return 0;
}
