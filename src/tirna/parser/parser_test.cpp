#include "tirna/parser/parser.h"

#include "tirna/parser/notsupportedexception.h"
#include "tirna/parser/tracing_builder.h"

#include <gtest/gtest.h>

#include <string>

using tirna_test::TracingBuilder;

namespace {

struct Parsed
{
    int32_t result;
    TracingBuilder builder;
};

std::string model(const char* text, xta_part_t part = S_XTA, bool newSyntax = true,
                  std::initializer_list<const char*> types = {})
{
    TracingBuilder builder;
    for (const char* type : types) {
        builder.typeNames.insert(type);
    }
    const int32_t result = parseXTA(text, &builder, newSyntax, part, "");
    EXPECT_EQ(result, 0) << text << ": " << builder.errorTexts();
    EXPECT_EQ(builder.errorTexts(), "") << text;
    return builder.trace();
}

std::string query(const char* text)
{
    TracingBuilder builder;
    const int32_t result = parsePropertyString(text, &builder, "");
    EXPECT_EQ(result, 0) << text << ": " << builder.errorTexts();
    EXPECT_EQ(builder.errorTexts(), "") << text;
    return builder.trace();
}

}  // namespace

TEST(Parser, SystemLineWithProcessPriorities)
{
    EXPECT_EQ(model("system P, Q < R;"),
              "process(P); process(Q); incProcPriority(); process(R); processListEnd(); done()");
}

TEST(Parser, ChannelPriorities)
{
    EXPECT_EQ(model("chan priority a, b < default; system P;"),
              "exprId(a); beginChanPriority(); exprId(b); addChanPriority(,); defaultChanPriority(); "
              "addChanPriority(<); process(P); processListEnd(); done()");
}

TEST(Parser, SimulateQuery)
{
    EXPECT_EQ(query("simulate 5 [<=100] {x, y} : 3 : x > 2"),
              "exprNar(100); exprId(x); exprId(y); exprId(x); exprNar(2); exprBinary(22); "
              "exprSimulate(5, 1, 2, true, 3); property()");
}
