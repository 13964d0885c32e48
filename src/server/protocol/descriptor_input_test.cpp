#include "server/protocol/descriptor_input.h"

#include "server/protocol/json_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <istream>
#include <string>
#include <unistd.h>

namespace {

// Writes all of `text` to the descriptor.
void writeAll(int descriptor, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t step = ::write(descriptor, text.data() + written, text.size() - written);
        ASSERT_GT(step, 0);
        written += static_cast<std::size_t>(step);
    }
}

// What the client has sent so far is read at once, without waiting for more: the first
// request is read whole while the second has not been written yet; then the end of the
// input ends the stream.
TEST(DescriptorInput, HandsOutWhatHasArrivedAndEndsWithTheInput)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    DescriptorInput buffer(ends[0]);
    std::istream in(&buffer);
    json_reader reader(in);

    writeAll(ends[1], R"({"cmd":"first"})");
    std::string value;
    reader.begin_object();
    reader.read_field("cmd", value);
    EXPECT_EQ(value, "first");
    reader.end_object();

    writeAll(ends[1], "\n{\"cmd\": \"second\"}");
    ::close(ends[1]);
    reader.begin_object();
    reader.read_field("cmd", value);
    EXPECT_EQ(value, "second");
    reader.end_object();
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.eof());
    ::close(ends[0]);
}

// Input longer than one block is read block after block, every character once.
TEST(DescriptorInput, ReadsInputLongerThanABlockInOrder)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::string text;
    for (std::size_t k = 0; k < 200000; ++k)
        text += static_cast<char>('a' + k % 23);
    writeAll(::fileno(file), text);
    ASSERT_EQ(::lseek(::fileno(file), 0, SEEK_SET), 0);
    DescriptorInput buffer(::fileno(file));
    std::istream in(&buffer);
    std::string read;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get())
        read += static_cast<char>(c);
    EXPECT_EQ(read, text);
    std::fclose(file);
}

}  // namespace
