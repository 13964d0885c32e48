#ifndef VASKEL_STORAGE_BYTE_STRING_H
#define VASKEL_STORAGE_BYTE_STRING_H

// storage::ByteString: the form of every encoded value of the discrete storage, of its
// lookup keys and of the encoders' scratch views.
//
// A length word (bit 31: the string owns a heap buffer; bits 0-30: the length in bytes) and
// eight bytes of place: a string of at most 8 bytes lies in the place itself; a longer one
// lies elsewhere and the place holds its pointer. A longer string without the owning bit is
// a view of bytes that belong to someone else (a state's vector, an encoder's scratch).
//
// The type is a plain value: copying copies the view, never the buffer. Owned buffers are
// made with `copyOwned` and given back with `freeOwned` by whoever holds the string. Copies
// and comparisons of long strings pulse within (base/pulsed_passes.h).

#include "base/pulsed_passes.h"

#include <cassert>
#include <cstdint>
#include <cstring>

namespace storage {

class ByteString
{
public:
    static constexpr std::uint32_t inlineCapacity = 8;
    static constexpr std::uint32_t maxLength = 0x7FFFFFFF;

    ByteString() noexcept : lengthWord(0), heap(nullptr) {}

    // The bytes in place when they fit, else a view of them.
    static ByteString view(const void* data, std::uint32_t length) noexcept
    {
        assert(length <= maxLength);
        ByteString s;
        s.lengthWord = length;
        if (length <= inlineCapacity) {
            if (length > 0)
                std::memcpy(s.place, data, length);
        } else {
            s.heap = static_cast<std::uint8_t*>(const_cast<void*>(data));
        }
        return s;
    }

    // A copy that owns its bytes when they do not fit in place.
    static ByteString copyOwned(const ByteString& source)
    {
        const std::uint32_t n = source.length();
        if (n <= inlineCapacity)
            return view(source.data(), n);
        ByteString s;
        s.heap = new std::uint8_t[n];
        base::copyPulsed(s.heap, source.data(), n);
        s.lengthWord = n | ownsBit;
        return s;
    }

    // Gives back an owned buffer; the string becomes empty.
    void freeOwned() noexcept
    {
        if ((lengthWord & ownsBit) != 0)
            delete[] heap;
        lengthWord = 0;
        heap = nullptr;
    }

    std::uint32_t length() const noexcept { return lengthWord & maxLength; }
    bool ownsBuffer() const noexcept { return (lengthWord & ownsBit) != 0; }
    const std::uint8_t* data() const noexcept { return length() <= inlineCapacity ? place : heap; }

    friend bool operator==(const ByteString& a, const ByteString& b) noexcept
    {
        return a.length() == b.length() && base::equalPulsed(a.data(), b.data(), a.length());
    }

private:
    static constexpr std::uint32_t ownsBit = 0x80000000;

    std::uint32_t lengthWord;
    union
    {
        std::uint8_t place[inlineCapacity];
        std::uint8_t* heap;
    };
};

}  // namespace storage

#endif
