#ifndef VASKEL_BASE_FILE_STREAM_BUFFER_H
#define VASKEL_BASE_FILE_STREAM_BUFFER_H

// A stream buffer that writes to a stdio stream, so that every printer needs only its
// std::ostream form: the FILE-pointer forms wrap the FILE pointer in this buffer.
//
// It keeps no buffer of its own: every character goes straight to `fputc`, so output
// interleaves correctly with other stdio writes to the same FILE. The destructor flushes the
// FILE and does not close it; the caller keeps ownership of the FILE.

#include <cstdio>
#include <streambuf>

namespace io {

class FileStreamBuffer : public std::streambuf
{
public:
    explicit FileStreamBuffer(std::FILE* file) noexcept : file(file) {}
    FileStreamBuffer(const FileStreamBuffer&) = delete;
    FileStreamBuffer& operator=(const FileStreamBuffer&) = delete;
    ~FileStreamBuffer() override { std::fflush(file); }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        return std::fputc(traits_type::to_char_type(c), file);
    }

private:
    std::FILE* file;
};

}  // namespace io

#endif
