#pragma once
// The refusal of a builder operation that a builder does not implement.
//
// It derives directly from std::exception, deliberately not from std::logic_error: the
// parser catches TIRNA::TypeException (a std::logic_error) to record model errors and go
// on, while a refused operation must end the parse and reach whoever started it.

#include <exception>
#include <string>

namespace TIRNA {

class NotSupportedException : public std::exception
{
public:
    /// Copies the message.
    explicit NotSupportedException(const char* message): message(message) {}

    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

}  // namespace TIRNA
