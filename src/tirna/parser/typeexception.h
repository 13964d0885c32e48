#pragma once
// Placeholder until the model library provides TIRNA::TypeException.
#include <stdexcept>
#include <string>
namespace TIRNA {
class TypeException : public std::logic_error
{
public:
    explicit TypeException(const std::string& message): std::logic_error(message) {}
};
}  // namespace TIRNA
