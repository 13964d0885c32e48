// Fuzz target: the concrete simulator's state reader, through a request for the options of
// the state read (no delay, no transition).
#include "fuzz_support.h"
#include "session_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    serveStateRequest("concreteGetSuccessor",
                      "{\"state\":" + fuzzText(data, size) + ",\"delay\":0,\"edges\":[],\"interval\":1}");
    return 0;
}
