#ifndef VASKEL_FUZZ_FUZZ_SUPPORT_H
#define VASKEL_FUZZ_FUZZ_SUPPORT_H

// Helpers shared by the fuzz targets: each target is a libFuzzer entry point that feeds
// arbitrary bytes to one reader of untrusted input. A reader may refuse the input with any
// of the project's exceptions; only crashes, sanitizer reports and hangs are faults.

#include <cstddef>
#include <cstdint>
#include <string>

// The input as text (it may hold any byte, including NUL).
inline std::string fuzzText(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

#endif
