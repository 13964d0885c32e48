// Fuzz target: the server's request loop fed arbitrary bytes, with every command but
// "close" and the engines the server registers as it starts (see server_requests.h).
#include "fuzz_support.h"
#include "server_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::serveRequests(fuzzText(data, size));
    return 0;
}
