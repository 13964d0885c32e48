/*
 * Builds the complete message inside each constructor's initializer list, because std::logic_error
 * takes its text at construction. The numeric overloads turn the value into text and share one
 * wording.
 */
#include "verifier/options_exception.h"

#include <cstdio>

namespace {

std::string invalidValue(const std::string& value, const std::string& option)
{
    return "Invalid value " + value + " used for " + option;
}

std::string realText(double value)
{
    char buffer[400]; // "%f" of the largest double has 316 characters
    // A negative value adds a sign, so the longest finite text with its terminator takes 318 bytes
    // and still fits.
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

} // namespace

OptionsException::OptionsException(uint32_t value, const std::string& option)
    : std::logic_error(invalidValue(std::to_string(value), option))
{
}

OptionsException::OptionsException(int32_t value, const std::string& option)
    : std::logic_error(invalidValue(std::to_string(value), option))
{
}

OptionsException::OptionsException(uint64_t value, const std::string& option)
    : std::logic_error(invalidValue(std::to_string(value), option))
{
}

OptionsException::OptionsException(double value, const std::string& option)
    : std::logic_error(invalidValue(realText(value), option))
{
}

OptionsException::OptionsException(const std::string& message) : std::logic_error(message) {}
