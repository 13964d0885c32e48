/*
 * Checks the constant evaluator and the process list against small models loaded from text. Each
 * test declares its model with declared(), then compares computed values or one-line descriptions
 * of processes with expected ones.
 */
#include "compiler/observer/process_catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tirna/loading/loaders.h"

namespace {

using namespace observer;
using ::testing::ElementsAre;

// A failed load is reported with the first recorded error, but does not stop the test.
TIRNA::TimedAutomataSystem& declared(TIRNA::TimedAutomataSystem& document, const std::string& text)
{
    EXPECT_TRUE(loadXTAString(text.c_str(), &document, true))
        << (document.hasErrors() ? document.getErrors().front().message : "");
    return document;
}

TEST(ConstantEvaluation, ConstantsTheirArraysAndOperators)
{
    TIRNA::TimedAutomataSystem document;
    declared(document, "const int N = 3; const int D[3] = {4, 5, 6}; const bool B = true; int x;\n"
                       "process T() { state L; init L; }\nsystem T;\n");
    // Operators group as in the model language: 1 << N | 1 is 8 | 1, hence 9, and -N % 2 is -3 %
    // 2, hence -1.
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"N * 2 + 1", 7},  {"D[N - 1]", 6},   {"-N % 2", -1},        {"N > 2 ? 10 : 20", 10},
        {"N <? 2", 2},     {"N >? 4", 4},     {"1 << N | 1", 9},     {"B && N == 3", 1},
        {"!B || N != 3", 0}, {"7 / 2", 3},    {"D[0] - D[2]", -2},
    };
    for (const auto& [text, value] : cases) {
        const TIRNA::expression_t e = parseCheckedExpression(text, &document, true);
        EXPECT_EQ(evaluateConstant(e), value) << text;
    }
    // Each text fails for a reason of its own: x is a variable, N - 3 is zero, index 3 lies past
    // the three entries of D, and the sum exceeds 32 bits.
    for (const char* text : {"x + 1", "N / (N - 3)", "D[N]", "2147483647 + N"}) {
        const TIRNA::expression_t e = parseCheckedExpression(text, &document, true);
        EXPECT_THROW(evaluateConstant(e), NotConstant) << text;
    }
}

// One string per process lets a single matcher check names, templates, values and order.
std::vector<std::string> described(const std::vector<CompiledProcess>& processes)
{
    std::vector<std::string> out;
    for (const CompiledProcess& process : processes) {
        std::string text = process.name + ":" + process.templateName;
        for (const ProcessParameter& parameter : process.parameters)
            text += " " + parameter.name + "=" + parameter.value;
        out.push_back(text);
    }
    return out;
}

TEST(CompiledProcesses, SetsStandForOneProcessPerValueCombination)
{
    TIRNA::TimedAutomataSystem document;
    declared(document, "const int N = 3; chan c;\n"
                       "process T(const int a, chan &ch) { state L; init L; }\n"
                       "process S(const int[0,1] i, const int[1,2] j) { state L; init L; }\n"
                       "R = T(N - 1, c);\n"
                       "U(const int[0,1] k) = T(k + 1, c);\n"
                       "system R, S, U;\n");
    // U(1) lists its free k first, then T's arguments: a is k + 1 = 2, while the channel has no
    // constant value and stays c.
    EXPECT_THAT(described(compiledProcesses(document)),
                ElementsAre("R:T a=2 ch=c", "S(0,1):S i=0 j=1", "S(0,2):S i=0 j=2", "S(1,1):S i=1 j=1",
                            "S(1,2):S i=1 j=2", "U(0):T k=0 a=1 ch=c", "U(1):T k=1 a=2 ch=c"));
}

}  // namespace
