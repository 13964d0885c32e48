#ifndef VASKEL_SERVER_DESCRIPTOR_INPUT_H
#define VASKEL_SERVER_DESCRIPTOR_INPUT_H

// The server's input stream buffer: reads a file descriptor (standard input) in blocks and
// hands the characters out from its own buffer.
//
// Each refill is one read(2), which answers as soon as the client has sent anything (up to
// the buffer's size): a request is served once it has arrived whole, as with the character
// by character reading of the standard stream before, without waiting for input that may
// never come. A read interrupted by a signal is made again; the end of the input, and a
// failed read, end the stream. The buffer owns no descriptor (closing is the caller's); it
// is the only reader of its descriptor, since characters it has read ahead are nobody
// else's to read.

#include <array>
#include <streambuf>

class DescriptorInput final : public std::streambuf
{
public:
    explicit DescriptorInput(int descriptor) noexcept : descriptor(descriptor) {}

    DescriptorInput(const DescriptorInput&) = delete;
    DescriptorInput& operator=(const DescriptorInput&) = delete;

protected:
    int_type underflow() override;

private:
    int descriptor;
    // A model of 10,000 lines is about 1.4 MB: 64 KiB a read keeps refills rare.
    std::array<char, 65536> block{};
};

#endif
