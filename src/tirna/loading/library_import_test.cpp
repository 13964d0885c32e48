/*
 * Declares imports through a builder and checks what they leave in the document: the reported
 * errors, the list of library handles and the address bound in each external function's body. The
 * real library comes from the path in VASKEL_TIRNA_TESTLIB, and names under /nonexistent stand for
 * failed loads. Handles opened by declarations stay with the document, while the last test calls
 * the opening function directly and closes its handles itself.
 */
#include "tirna/loading/library_import.h"

#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tirna/builders/builder_test_support.h"

namespace {

using namespace TIRNA;
using tirna_test::DeclarationsBuilder;
using tirna_test::errorMessages;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The test library, as an import names it: its path without ".so".
std::string testLibrary()
{
    std::string path = VASKEL_TIRNA_TESTLIB;
    // Cuts the three characters of ".so", so "/x/libt.so" becomes "/x/libt"; the macro's path must
    // end that way.
    return path.substr(0, path.size() - 3);
}

class LibraryImportTest : public ::testing::Test
{
protected:
    int declare(const std::string& text) { return tirna_test::declare(builder, text); }

    // The name must belong to a global function, since the symbol's data is cast without a type
    // check.
    function_t& function(const std::string& name)
    {
        symbol_t symbol;
        EXPECT_TRUE(document.getGlobals().frame.resolve(name, symbol)) << name;
        return *static_cast<function_t*>(symbol.getData());
    }

    // Null with no failed expectation means an external function that was declared but left
    // unbound.
    void* address(const std::string& name)
    {
        auto* body = dynamic_cast<ExternalBlockStatement*>(function(name).body.get());
        EXPECT_NE(body, nullptr) << name;
        return body == nullptr ? nullptr : body->functionAddress;
    }

    // Declared before the builder, which is constructed on it and must be destroyed first.
    TimedAutomataSystem document;
    DeclarationsBuilder builder{document};
};

TEST_F(LibraryImportTest, ImportedFunctionsAreBoundAndTyped)
{
    ASSERT_EQ(declare("import \"" + testLibrary() + "\" { int twice(int x); double half(double x); void touch(); };"),
              0);
    EXPECT_THAT(errorMessages(document), IsEmpty());
    ASSERT_EQ(document.libraries.size(), 1u);
    ASSERT_NE(document.lastLibrary(), nullptr);

    const type_t type = function("twice").uid.getType();
    EXPECT_EQ(type.getKind(), FUNCTION_EXTERNAL);
    // Entry 0 is the return type, so the single parameter x sits at index 1.
    ASSERT_EQ(type.size(), 2u);
    EXPECT_TRUE(type[0].is(INT));
    EXPECT_EQ(type.getLabel(1), "x");

    // dlsym yields an untyped address; the cast has to match the signature the library function
    // was compiled with.
    auto* twice = reinterpret_cast<int (*)(int)>(address("twice"));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice(21), 42);
    auto* half = reinterpret_cast<double (*)(double)>(address("half"));
    ASSERT_NE(half, nullptr);
    EXPECT_DOUBLE_EQ(half(3.0), 1.5);
    EXPECT_TRUE(function("twice").body->returns());
    EXPECT_FALSE(function("touch").body->returns());
    // Each prototype opens a function scope, and all three must be closed again.
    EXPECT_EQ(builder.frameDepth(), 1u);

    // A call of an imported function is an external call typed with its return type.
    tirna_test::expression(builder, "twice(2)");
    const expression_t call = builder.getExpressions().top();
    EXPECT_EQ(call.getKind(), FUNCALL_EXTERNAL);
    EXPECT_TRUE(call.getType().is(INT));
}

TEST_F(LibraryImportTest, AliasesNameTheLibraryFunctionInTheModel)
{
    ASSERT_EQ(declare("import \"" + testLibrary() + "\" { double_it = int twice(int a); double_it = int touches(); };"),
              0);
    EXPECT_THAT(errorMessages(document), ElementsAre("$Duplicate_definition_of double_it"));
    // The duplicate is still stored, so the first function is fetched by position below, not by
    // name.
    EXPECT_EQ(document.getGlobals().functions.size(), 2u);
    symbol_t twice;
    EXPECT_FALSE(document.getGlobals().frame.resolve("twice", twice));
    // The parameters belong to the prototype's own scope only.
    EXPECT_EQ(document.getGlobals().frame.getIndexOf("a"), -1);
    auto* body = dynamic_cast<ExternalBlockStatement*>(document.getGlobals().functions.front().body.get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->functionAddress, dlsym(document.lastLibrary(), "twice"));
    EXPECT_EQ(body->frame.getIndexOf("a"), 0);
}

TEST_F(LibraryImportTest, AMissingSymbolIsReportedAndTheFunctionStaysUnbound)
{
    ASSERT_EQ(declare("import \"" + testLibrary() + "\" { int nowhere(int x); };"), 0);
    // The library itself opened; only dlsym came back null, which reports the error but still
    // declares the function.
    EXPECT_THAT(errorMessages(document), ElementsAre("$Could_not_load_function_named nowhere"));
    EXPECT_EQ(address("nowhere"), nullptr);
}

TEST_F(LibraryImportTest, AFailedImportBindsNothing)
{
    // puts exists in the program itself: a lookup outside the library would find it.
    ASSERT_EQ(declare("import \"/nonexistent/libnothing\" { int puts(int x); };"), 0);
    EXPECT_THAT(errorMessages(document), ElementsAre("$Could_not_load_library_named /nonexistent/libnothing"));
    // A failed load still appends its null handle, hence one entry.
    ASSERT_EQ(document.libraries.size(), 1u);
    EXPECT_EQ(document.lastLibrary(), nullptr);
    EXPECT_EQ(address("puts"), nullptr);
}

TEST_F(LibraryImportTest, ANameTooLongForTheFileSystemIsAnOrdinaryLoadError)
{
    const std::string name = "/tmp/" + std::string(300, 'a');  // one component too long
    ASSERT_EQ(declare("import \"" + name + "\" { int twice(int x); };"), 0);
    EXPECT_THAT(errorMessages(document), ElementsAre("$Could_not_load_library_named " + name));
}

TEST_F(LibraryImportTest, AnEmptyNameIsRefusedAndBindsNothing)
{
    // This import must succeed first, so that there is an earlier handle the refused one could
    // wrongly reuse.
    ASSERT_EQ(declare("import \"" + testLibrary() + "\" { int twice(int x); };"), 0);
    // The scanner never passes an empty string; the builder refuses it all the same.
    builder.dynamicLoad("\"\"");
    // Supplies the return type that declExternalFunc pops.
    builder.typeInt(0);
    builder.declExternalFunc("touches", "touches");
    EXPECT_THAT(errorMessages(document), ElementsAre("Cannot_load_empty_library_path"));
    // Two quotes make a text shorter than 3, so dynamicLoad returns before appending a handle.
    EXPECT_EQ(document.libraries.size(), 1u);
    EXPECT_EQ(address("touches"), nullptr);  // not bound in the earlier import's library
}

TEST_F(LibraryImportTest, TwoImportsResolveInTheirOwnLibraries)
{
    ASSERT_EQ(declare("import \"" + testLibrary() + "\" { int twice(int x); };"
                      "import \"/nonexistent/libother\" { int touches(); };"),
              0);
    EXPECT_THAT(errorMessages(document), ElementsAre("$Could_not_load_library_named /nonexistent/libother"));
    EXPECT_NE(address("twice"), nullptr);
    // The first library does export touches, so null shows that the second import never fell back
    // to it.
    EXPECT_EQ(address("touches"), nullptr);
}

TEST(OpenImportedLibrary, SearchesTheDirectoriesThenTheLoader)
{
    const std::filesystem::path library = VASKEL_TIRNA_TESTLIB;
    const std::string stem = library.stem().string();  // libvaskel_tirna_testlib

    void* found = openImportedLibrary(stem, {"/nonexistent", library.parent_path(), ""});
    ASSERT_NE(found, nullptr);
    EXPECT_NE(dlsym(found, "twice"), nullptr);
    // Closed before the next lookup, because a library still loaded may answer to its bare name.
    dlclose(found);

    EXPECT_EQ(openImportedLibrary(stem, {"/nonexistent", ""}), nullptr);

    // An absolute name stands for itself whatever the directory.
    void* absolute = openImportedLibrary(testLibrary(), {"/nonexistent"});
    // Adding ".so" gives an existing file, which is opened before any directory is tried.
    ASSERT_NE(absolute, nullptr);
    dlclose(absolute);
}

}  // namespace
