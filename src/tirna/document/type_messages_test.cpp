/*
 * Pins the exact text of the exceptions that the message factories build. A table pairs factories
 * with the message expected for the name x, and one loop compares them; the other tests cover
 * unusual names and the exception's base class.
 */
#include "tirna/document/type_messages.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using TIRNA::TypeException;

struct Factory
{
    std::function<TypeException(const std::string&)> make;
    const char* withX;  // the message for the name x
};

TEST(TypeMessages, EveryFactoryPutsTheNameWhereItsKeySays)
{
    // A name may lead or follow its key, and the dynamic template message is plain text without a
    // "$".
    const Factory factories[] = {
        {TIRNA::unknownIdentifierError, "$Unknown_identifier: x"},
        {TIRNA::hasNoMemberError, "$has_no_member_named x"},
        {TIRNA::notAStructureError, "x $is_not_a_structure"},
        {TIRNA::duplicateDefinitionError, "$Duplicate_definition_of x"},
        {TIRNA::invalidTypeError, "$Invalid_type x"},
        {TIRNA::noSuchProcessError, "$No_such_process: x"},
        {TIRNA::notATemplateError, "$Not_a_template: x"},
        {TIRNA::notAProcessError, "x $is_not_a_process"},
        {TIRNA::strategyNotDeclaredError, "$strategy_not_declared: x"},
        {TIRNA::unknownDynamicTemplateError, "Unknown dynamic template x"},
        {TIRNA::shadowsAVariableError, "x $shadows_a_variable"},
        {TIRNA::couldNotLoadLibraryError, "$Could_not_load_library_named x"},
        {TIRNA::couldNotLoadFunctionError, "$Could_not_load_function_named x"},
    };
    for (const Factory& factory : factories)
        EXPECT_STREQ(factory.make("x").what(), factory.withX);
}

TEST(TypeMessages, NamesAreInsertedVerbatim)
{
    EXPECT_STREQ(TIRNA::unknownIdentifierError("").what(), "$Unknown_identifier: ");
    // Format directives inside a name must survive: "%1%" is not replaced again and "%%" does not
    // shrink to "%".
    EXPECT_STREQ(TIRNA::unknownIdentifierError("a%1%b %s %%").what(), "$Unknown_identifier: a%1%b %s %%");
    EXPECT_STREQ(TIRNA::notAProcessError("%1%").what(), "%1% $is_not_a_process");
}

TEST(TypeMessages, TheExceptionIsALogicError)
{
    // The handler names the base class, so the throw would escape and fail the test if that
    // inheritance were lost.
    try {
        throw TIRNA::hasNoMemberError("m");
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "$has_no_member_named m");
    }
}

}  // namespace
