/*
 * Refills the stream's get area from the descriptor, one block at a time.
 */
#include "server/protocol/descriptor_input.h"

#include <cerrno>
#include <unistd.h>

DescriptorInput::int_type DescriptorInput::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    ssize_t got = 0;
    do {
        got = ::read(descriptor, block.data(), block.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return traits_type::eof();
    // After a short read of 15 bytes just those are exposed, not stale bytes behind them.
    setg(block.data(), block.data(), block.data() + got);
    return traits_type::to_int_type(*gptr());
}
