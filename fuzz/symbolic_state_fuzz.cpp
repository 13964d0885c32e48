// Fuzz target: the symbolic simulator's state reader, through a request for the successors
// of the state read.
#include "fuzz_support.h"
#include "session_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    serveStateRequest("getSuccessors", fuzzText(data, size));
    return 0;
}
