/*
 * Turns a fixed message key and a caller's name into a TypeException. The public factories differ
 * only in their key and in where the name goes; all of them pass through formatted, which fills in
 * the name and wraps the text. The result is returned by value and not thrown here.
 */
#include "tirna/document/type_messages.h"

#include <boost/format.hpp>

namespace TIRNA {

namespace {

// Boost.Format feeds the name as an argument, so nothing inside it is read as a directive.
TypeException formatted(const char* format, const std::string& name)
{
    // Each key must hold exactly one placeholder, because Boost.Format by default throws when
    // arguments and directives do not match in number. With "$Invalid_type %1%", the name "a%1%"
    // gives "$Invalid_type a%1%".
    return TypeException((boost::format(format) % name).str());
}

}  // namespace

TypeException unknownIdentifierError(const std::string& name) { return formatted("$Unknown_identifier: %1%", name); }
TypeException hasNoMemberError(const std::string& name) { return formatted("$has_no_member_named %1%", name); }
TypeException notAStructureError(const std::string& name) { return formatted("%1% $is_not_a_structure", name); }
TypeException invalidTypeError(const std::string& name) { return formatted("$Invalid_type %1%", name); }
TypeException noSuchProcessError(const std::string& name) { return formatted("$No_such_process: %1%", name); }
TypeException notATemplateError(const std::string& name) { return formatted("$Not_a_template: %1%", name); }
TypeException notAProcessError(const std::string& name) { return formatted("%1% $is_not_a_process", name); }
TypeException strategyNotDeclaredError(const std::string& name)
{
    return formatted("$strategy_not_declared: %1%", name);
}
TypeException unknownDynamicTemplateError(const std::string& name)
{
    // This message has no leading "$", unlike the other keys.
    return formatted("Unknown dynamic template %1%", name);
}
TypeException shadowsAVariableError(const std::string& name) { return formatted("%1% $shadows_a_variable", name); }
TypeException couldNotLoadLibraryError(const std::string& name)
{
    return formatted("$Could_not_load_library_named %1%", name);
}
TypeException couldNotLoadFunctionError(const std::string& name)
{
    return formatted("$Could_not_load_function_named %1%", name);
}

}  // namespace TIRNA
