#pragma once
// The message factories of TIRNA::TypeException: one per message key that carries a name.
//
// Each factory puts the name, verbatim, in place of the key's single "%1%" and returns the
// exception for the caller to throw or to hand to a builder's handleError or handleWarning.
// The name is never interpreted: a "%" or a "%1%" inside it stays as written.

#include <string>

#include "tirna/document/typeexception.h"

namespace TIRNA {

/// "$Unknown_identifier: <name>"
TypeException unknownIdentifierError(const std::string& name);
/// "$has_no_member_named <name>"
TypeException hasNoMemberError(const std::string& name);
/// "<name> $is_not_a_structure"
TypeException notAStructureError(const std::string& name);
/// "$Invalid_type <name>"
TypeException invalidTypeError(const std::string& name);
/// "$No_such_process: <name>"
TypeException noSuchProcessError(const std::string& name);
/// "$Not_a_template: <name>"
TypeException notATemplateError(const std::string& name);
/// "<name> $is_not_a_process"
TypeException notAProcessError(const std::string& name);
/// "$strategy_not_declared: <name>"
TypeException strategyNotDeclaredError(const std::string& name);
/// "Unknown dynamic template <name>"
TypeException unknownDynamicTemplateError(const std::string& name);
/// "<name> $shadows_a_variable"
TypeException shadowsAVariableError(const std::string& name);
/// "$Could_not_load_library_named <name>"
TypeException couldNotLoadLibraryError(const std::string& name);
/// "$Could_not_load_function_named <name>"
TypeException couldNotLoadFunctionError(const std::string& name);

// duplicateDefinitionError ("$Duplicate_definition_of <name>") is declared with the
// exception class itself.

}  // namespace TIRNA
