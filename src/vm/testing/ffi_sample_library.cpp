// A small shared library for the tests of external functions: the tests open it at run
// time, resolve its symbols and call them through the byte-code machine, as a model that
// imports a library does. Each function keeps what it received, for the tests to read back
// through the `sampleLast...` functions.

#include <cstdint>
#include <cstring>

namespace {

double lastReal = 0;
std::int32_t lastInteger = 0;
std::int32_t lastElements[3] = {};
const char* lastText = nullptr;

}  // namespace

extern "C" {

double sampleHalve(double x)
{
    lastReal = x;
    return x / 2;
}

void sampleAddOne(std::int32_t* cell)
{
    lastInteger = *cell;
    *cell += 1;
}

void sampleDoubleAll(std::int32_t* elements)
{
    std::memcpy(lastElements, elements, sizeof lastElements);
    for (int k = 0; k < 3; ++k)
        elements[k] *= 2;
}

// A native pointer whose high half is 1 and whose low half is 2.
void* samplePointer()
{
    return reinterpret_cast<void*>((std::uintptr_t{1} << 32) + 2);
}

std::int32_t sampleLength(const char* text)
{
    lastText = text;
    return static_cast<std::int32_t>(std::strlen(text));
}

std::uint8_t sampleNot(std::uint8_t flag)
{
    return flag == 0;
}

double sampleLastReal()
{
    return lastReal;
}

std::int32_t sampleLastInteger()
{
    return lastInteger;
}

std::int32_t sampleLastElement(std::int32_t k)
{
    return lastElements[k];
}

const char* sampleLastText()
{
    return lastText;
}
}
