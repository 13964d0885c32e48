#include "storage/compression.h"

#include "base/exceptions.h"
#include "base/pulsed_passes.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace storage {

namespace {

enum Tag : std::uint8_t
{
    tagZero = 0x0,
    tagPrevious = 0x4,
    tagMinusOne = 0x5,
    tagFull = 0x8,
    tagByte = 0x9,
    tagShort = 0xA,
    tagNext = 0xB,
    tagRun = 0xC,
    tagNegativeByte = 0xD,
    tagNegativeShort = 0xE,
    tagPreceding = 0xF,
};

constexpr std::uint32_t maxRun = 255;

// The two cursors of the code: t, the bit offset of the next tag, and q, the next free
// payload byte. A tag byte whose payloads have been written is closed: the next tag that
// would start a byte moves past the payloads instead.
struct Cursors
{
    std::uint64_t t = 0;
    std::uint64_t q = 0;

    // Positions t for the next tag.
    void beginTag() noexcept
    {
        if (t % 8 == 0 && t < 8 * q)
            t = 8 * q;
    }
    // A tag with a payload or a repeat tag reserves the bytes after its tag byte.
    void reservePayload() noexcept { q = std::max(q, t / 8 + 1); }
    std::uint64_t tagByte() const noexcept { return t / 8; }
    unsigned tagShift() const noexcept { return t % 8 == 0 ? 4 : 0; }
};

// Writes the code into `out`, whose bytes it zeroes as the code reaches them, a block at a
// time: a long vector of few distinct values takes a small part of its buffer (which has room
// for the longest code, five bytes a value), and the rest is never touched.
class Writer
{
public:
    Writer(std::uint8_t* out, std::uint32_t capacity) : out(out), capacity(capacity) {}

    void put(std::uint8_t tag, std::uint32_t payload = 0, unsigned payloadBytes = 0)
    {
        at.beginTag();
        if (payloadBytes > 0 || tag == tagPrevious || tag == tagRun)
            at.reservePayload();
        byte(at.tagByte()) |= static_cast<std::uint8_t>(tag << at.tagShift());
        for (unsigned i = 0; i < payloadBytes; ++i)
            byte(at.q++) = static_cast<std::uint8_t>(payload >> (8 * i));
        lastTag = at.t;
        at.t += 4;
    }

    // The length of the code, whose bytes are all written or zeroed.
    std::uint32_t length()
    {
        const std::uint64_t n = std::max((lastTag + 12) / 8, at.q + 1);
        if (n > capacity)
            overflow();
        zeroUpTo(n);
        return static_cast<std::uint32_t>(n);
    }

private:
    static constexpr std::uint64_t zeroBlock = 4096;

    [[noreturn]] static void overflow() { throw Bug("State variable compression overflow"); }
    // One comparison on the common path: the zeroed bytes are within the capacity.
    std::uint8_t& byte(std::uint64_t index)
    {
        if (index >= zeroed) [[unlikely]]
            reach(index);
        return out[index];
    }
    void reach(std::uint64_t index)
    {
        if (index >= capacity)
            overflow();
        zeroUpTo(std::min<std::uint64_t>(capacity, index + zeroBlock));
    }
    void zeroUpTo(std::uint64_t end) noexcept
    {
        if (end > zeroed) {
            std::memset(out + zeroed, 0, end - zeroed);
            zeroed = end;
        }
    }

    std::uint8_t* out;
    std::uint32_t capacity;
    Cursors at;
    std::uint64_t lastTag = 0;
    std::uint64_t zeroed = 0;  // the bytes before it are zero or written; never past the capacity
};

void putByValue(Writer& writer, std::int32_t x)
{
    if (x >= 0 && x <= 3) {
        writer.put(static_cast<std::uint8_t>(tagZero + x));
    } else if (x >= -3 && x <= -1) {
        writer.put(static_cast<std::uint8_t>(tagMinusOne - 1 - x));
    } else if (x >= -32768 && x <= 32767) {
        const bool negative = x < 0;
        const std::uint32_t g = static_cast<std::uint32_t>(negative ? -x - 4 : x - 3);
        const std::uint8_t sign = negative ? tagNegativeByte - tagByte : 0;
        if (g <= 0xFF)
            writer.put(static_cast<std::uint8_t>(tagByte + sign), g, 1);
        else
            writer.put(static_cast<std::uint8_t>(tagShort + sign), g, 2);
    } else {
        writer.put(tagFull, static_cast<std::uint32_t>(x), 4);
    }
}

}  // namespace

std::uint32_t compressIntegers(const std::int32_t* values, std::uint32_t n, std::uint8_t* out, std::uint32_t capacity)
{
    if (n == 0)
        return 0;
    Writer writer(out, capacity);
    putByValue(writer, values[0]);
    std::uint32_t i = 1;
    // A run may go on past the end of a chunk: the next chunk starts where it ends.
    base::inPulsedChunks(n, [&](std::size_t first, std::size_t count) {
        const std::uint32_t end = static_cast<std::uint32_t>(first + count);
        while (i < end) {
            const std::uint32_t p = static_cast<std::uint32_t>(values[i - 1]);
            const std::uint32_t x = static_cast<std::uint32_t>(values[i]);
            if (x == p) {
                std::uint32_t run = 1;
                while (run < maxRun && i + run < n && static_cast<std::uint32_t>(values[i + run]) == p)
                    ++run;
                if (run == 1)
                    writer.put(tagPrevious);
                else
                    writer.put(tagRun, run, 1);
                i += run;
                continue;
            }
            if (x == p + 1)
                writer.put(tagNext);
            else if (x == p - 1)
                writer.put(tagPreceding);
            else
                putByValue(writer, values[i]);
            ++i;
        }
    });
    return writer.length();
}

void decompressIntegers(const std::uint8_t* in, std::uint32_t length, std::int32_t* values, std::uint32_t n)
{
    if (std::uint64_t{length} == 4 * std::uint64_t{n}) {
        base::copyPulsed(values, in, length);
        return;
    }
    Cursors at;
    auto payload = [&](unsigned bytes) {
        at.reservePayload();
        std::uint32_t value = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            assert(at.q < length);
            value |= std::uint32_t{in[at.q++]} << (8 * i);
        }
        return value;
    };
    std::uint32_t previous = 0;
    std::uint32_t i = 0;
    // Decodes values up to `end` (a run may reach past it).
    auto decodeUpTo = [&](std::uint32_t end) {
        while (i < end) {
            at.beginTag();
            assert(at.tagByte() < length);
            const std::uint8_t tag = (in[at.tagByte()] >> at.tagShift()) & 0xF;
            std::uint32_t x;
            std::uint32_t copies = 1;
            switch (tag) {
            case 0x0: case 0x1: case 0x2: case 0x3: x = tag; break;
            case tagPrevious: at.reservePayload(); x = previous; break;
            case tagMinusOne: case 0x6: case 0x7: x = static_cast<std::uint32_t>(tagMinusOne - 1 - tag); break;
            case tagFull: x = payload(4); break;
            case tagByte: x = payload(1) + 3; break;
            case tagShort: x = payload(2) + 3; break;
            case tagNext: x = previous + 1; break;
            case tagRun: x = previous; copies = payload(1); break;
            case tagNegativeByte: x = 0u - payload(1) - 4; break;
            case tagNegativeShort: x = 0u - payload(2) - 4; break;
            default: x = previous - 1; break;
            }
            assert(copies <= n - i);
            for (std::uint32_t c = 0; c < copies && i < n; ++c)
                values[i++] = static_cast<std::int32_t>(x);
            previous = x;
            at.t += 4;
        }
    };
    base::inPulsedChunks(n, [&decodeUpTo](std::size_t first, std::size_t count) {
        decodeUpTo(static_cast<std::uint32_t>(first + count));
    });
}

}  // namespace storage
