#ifndef VASKEL_VERIFIER_OPTIONS_EXCEPTION_H
#define VASKEL_VERIFIER_OPTIONS_EXCEPTION_H

// An option value that cannot be applied. Its message is "Invalid value <value> used for
// <option>", the value in decimal for integers and with "%f" (six decimals) for reals;
// a few refusals carry a fixed message instead.

#include <cstdint>
#include <stdexcept>
#include <string>

class OptionsException : public std::logic_error
{
public:
    OptionsException(uint32_t value, const std::string& option);
    OptionsException(int32_t value, const std::string& option);
    OptionsException(uint64_t value, const std::string& option);
    OptionsException(double value, const std::string& option);
    // A refusal with its own text.
    explicit OptionsException(const std::string& message);
};

#endif
