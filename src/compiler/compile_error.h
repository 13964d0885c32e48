#ifndef VASKEL_COMPILER_COMPILE_ERROR_H
#define VASKEL_COMPILER_COMPILE_ERROR_H

// `CompileError`: a fault of the model found while it is compiled. It carries a message (a
// message key beginning with "$" that the client translates, or a plain text) and the source
// span it is about; the engine records it among the document's errors.

#include "tirna/language/kinds.h"

#include <stdexcept>
#include <string>

class CompileError : public std::logic_error
{
public:
    CompileError(const std::string& message, const TIRNA::position_t& position)
        : std::logic_error(message), position(position)
    {}

    const TIRNA::position_t& getPosition() const noexcept { return position; }

private:
    TIRNA::position_t position;
};

#endif
