// Fuzz target: the server's request loop fed arbitrary bytes, with every command but
// "close" (which ends the process by design).
#include "fuzz_support.h"
#include "server/protocol/command_table.h"
#include "server/protocol/protocol_handler.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(fuzzText(data, size));
    std::ostringstream out;
    protocol_handler handler(in, out);
    handler.commands = get_command_map(handler);
    handler.commands.erase("close");
    handler.run();
    return 0;
}
