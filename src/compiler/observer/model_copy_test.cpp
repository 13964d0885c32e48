#include "compiler/observer/model_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "tirna/loading/loaders.h"
#include "tirna/language/statement.h"
#include "tirna/typechecker/typechecker.h"

namespace {

using namespace TIRNA;

const std::filesystem::path fixtures = std::filesystem::path(VASKEL_FIXTURES_DIR);

std::string firstError(TimedAutomataSystem& document)
{
    return document.hasErrors() ? TIRNA::error_t::positionText(document.getErrors().front()) : std::string();
}

std::unique_ptr<TimedAutomataSystem> loadFixture(const std::filesystem::path& file)
{
    auto document = std::make_unique<TimedAutomataSystem>();
    loadXMLFile(file.c_str(), document.get(), true, {});
    return document;
}

void typeCheck(TimedAutomataSystem& document)
{
    TypeChecker checker(document);
    document.accept(checker);
}

std::string withoutWhiteSpace(std::string text)
{
    std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    return text;
}

// A copy as the composition makes it: read back and type-checked.
std::unique_ptr<TimedAutomataSystem> checkedCopy(TimedAutomataSystem& document)
{
    auto copy = observer::copyModel(document);
    if (!copy->hasErrors())
        typeCheck(*copy);
    return copy;
}

// Every model of the fixtures, written out and read back, writes out as the same text: each of
// its declarations, templates and charts reads back as itself, and a model without errors
// gives a copy that checks without errors. Only the layout of function bodies may change once
// (a branch body written without braces is written with them), so the text of a copy of the
// copy is the copy's, to the character. Files that are no model documents are passed over.
TEST(ModelCopy, EveryFixtureModelReadsBackAsItself)
{
    int models = 0;
    int withoutErrors = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures)) {
        if (entry.path().extension() != ".xml")
            continue;
        SCOPED_TRACE(entry.path().string());
        std::unique_ptr<TimedAutomataSystem> original;
        try {
            original = loadFixture(entry.path());
        } catch (const std::exception&) {
            continue;
        }
        const bool checked = !original->hasErrors();
        const std::string text = observer::modelDocumentXml(*original);
        auto copy = checkedCopy(*original);
        if (checked) {
            EXPECT_FALSE(copy->hasErrors()) << firstError(*copy) << "\n" << text;
        }
        const std::string copyText = observer::modelDocumentXml(*copy);
        EXPECT_EQ(withoutWhiteSpace(copyText), withoutWhiteSpace(text));
        auto copyOfCopy = checkedCopy(*copy);
        if (checked) {
            EXPECT_FALSE(copyOfCopy->hasErrors()) << firstError(*copyOfCopy) << "\n" << copyText;
        }
        EXPECT_EQ(observer::modelDocumentXml(*copyOfCopy), copyText);
        ++models;
        withoutErrors += checked ? 1 : 0;
    }
    EXPECT_GE(models, 9);
    EXPECT_GE(withoutErrors, 8);
}

TEST(ModelCopy, CopyHoldsTheModelAndSharesNothingWithIt)
{
    auto original = loadFixture(fixtures / "models/every_declaration.xml");
    ASSERT_FALSE(original->hasErrors()) << firstError(*original);
    auto copy = observer::copyModel(*original);
    ASSERT_FALSE(copy->hasErrors()) << firstError(*copy);

    std::vector<std::string> processes;
    for (const instance_t& process : copy->getProcesses())
        processes.push_back(process.uid.getName() + ":" + std::to_string(copy->getProcPriority(process.uid.getName().c_str())));
    EXPECT_EQ(processes, (std::vector<std::string>{"P0:0", "Ps:1", "Q:1"}));
    EXPECT_EQ(copy->getChanPriorities().size(), 1u);
    EXPECT_EQ(copy->getGlobals().progress.size(), 2u);
    ASSERT_EQ(copy->getGlobals().ganttCharts.size(), 1u);
    EXPECT_EQ(copy->getGlobals().ganttCharts.front().mapping.size(), 2u);
    ASSERT_NE(copy->getDynamicTemplate("Worker"), nullptr);
    EXPECT_TRUE(copy->getDynamicTemplate("Worker")->isDefined);

    const template_t& p = copy->getTemplates().front();
    ASSERT_EQ(p.edges.size(), 6u);
    EXPECT_FALSE(p.edges[0].control);
    EXPECT_EQ(p.edges[0].actname, "go");
    EXPECT_EQ(p.edges[0].select.getSize(), 2u);
    EXPECT_EQ(p.edges[1].dstb, &p.branchpoints.front());

    const template_t& chart = copy->getTemplates().back();
    ASSERT_FALSE(chart.isTA);
    EXPECT_TRUE(chart.hasPrechart);
    ASSERT_EQ(chart.messages.size(), 2u);
    EXPECT_TRUE(chart.messages[0].isInPrechart);
    EXPECT_FALSE(chart.messages[1].isInPrechart);
    EXPECT_FALSE(chart.conditions.front().isInPrechart);
    EXPECT_EQ(chart.instanceLines[1].uid.getName(), "P(w,req)");

    // Records of the copy are its own: renaming there leaves the original's names.
    copy->getGlobals().variables.front().uid.setName("renamed");
    EXPECT_EQ(original->getGlobals().variables.front().uid.getName(), "N");
}

// Templates shared by name with processes, instances of instances and free parameters are
// written as instantiations of the template itself.
TEST(ModelCopy, InstancesOfInstancesAreWrittenAgainstTheirTemplate)
{
    TimedAutomataSystem original;
    ASSERT_TRUE(loadXTAString("const int K = 2;\n"
                              "process T(const int a, const int b) { state L; init L; }\n"
                              "U(const int[0,5] v) = T(v, K + 1);\n"
                              "V = U(4);\n"
                              "system V, U;\n",
                              &original, true))
        << firstError(original);
    const std::string text = observer::modelDocumentXml(original);
    EXPECT_NE(text.find("U(const int[0,5] v) = T(v, K + 1);\nV = T(4, K + 1);\n"), std::string::npos) << text;
    auto copy = observer::copyModel(original);
    ASSERT_FALSE(copy->hasErrors()) << firstError(*copy);
    EXPECT_EQ(observer::modelDocumentXml(*copy), text);
}

TEST(ModelCopy, ImportedFunctionsAreBoundAgainToTheSameLibrary)
{
    std::string library = VASKEL_TIRNA_TESTLIB;
    library.resize(library.size() - 3);  // as an import names it, without ".so"
    TimedAutomataSystem original;
    ASSERT_TRUE(loadXTAString(("import \"" + library + "\" { int twice(int x); };\n"
                               "int v = 0;\n"
                               "process T() { state L; init L; trans L -> L { assign v = twice(v); }; }\n"
                               "system T;\n")
                                  .c_str(),
                              &original, true))
        << firstError(original);
    auto copy = observer::copyModel(original);
    ASSERT_FALSE(copy->hasErrors()) << firstError(*copy);
    const auto address = [](TimedAutomataSystem& document) {
        symbol_t twice;
        EXPECT_TRUE(document.getGlobals().frame.resolve("twice", twice));
        auto* body = dynamic_cast<ExternalBlockStatement*>(static_cast<function_t*>(twice.getData())->body.get());
        return body == nullptr ? nullptr : body->functionAddress;
    };
    EXPECT_NE(address(*copy), nullptr);
    EXPECT_EQ(address(*copy), address(original));
    EXPECT_EQ(observer::modelDocumentXml(*copy), observer::modelDocumentXml(original));
}

}  // namespace
