/*
 * Builds the duplicate definition exception, substituting the name into its message key.
 */
#include "tirna/document/typeexception.h"

#include <boost/format.hpp>

namespace TIRNA {

TypeException duplicateDefinitionError(const std::string& name)
{
    return TypeException((boost::format("$Duplicate_definition_of %1%") % name).str());
}

}  // namespace TIRNA
