#pragma once
// The exception that carries a message key of the model library (a text beginning with "$",
// possibly with an argument put in), and the factories of its keys.

#include <stdexcept>
#include <string>

namespace TIRNA {

class TypeException : public std::logic_error
{
public:
    explicit TypeException(const std::string& message): std::logic_error(message) {}
};

/// "$Duplicate_definition_of <name>", for the caller to throw.
TypeException duplicateDefinitionError(const std::string& name);

}  // namespace TIRNA
