/*
 * Builds statement trees by hand, with no parser involved, and compares their printed text
 * exactly, tabs and newlines included. Body holds the frame in which a test's identifiers are
 * found and makes assignments to use as statement bodies. The string given to toString is put
 * before the statement, and nested bodies get one more tab. Compound statements take over their
 * parts, so a part has to be finished, and checked if need be, before it is moved in.
 */
#include <gtest/gtest.h>

#include "tirna/language/statement.h"

using namespace TIRNA;

namespace {

type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }
expression_t num(int32_t v) { return expression_t::createConstant(v); }

struct Body
{
    frame_t frame = frame_t::createFrame();
    // Adds the name as an int on first use and finds the same symbol afterwards. The printed text
    // shows just the name, so c can stand as a condition without being a bool.
    expression_t var(const std::string& name)
    {
        symbol_t s;
        if (!frame.resolve(name, s))
            s = frame.addSymbol(name, prim(INT));
        return expression_t::createIdentifier(s);
    }
    std::unique_ptr<Statement> assign(const std::string& name, int32_t v)
    {
        return std::make_unique<ExprStatement>(expression_t::createBinary(ASSIGN, var(name), num(v)));
    }
};

}  // namespace

TEST(StatementPrinting, SimpleForms)
{
    Body b;
    EXPECT_EQ(EmptyStatement().toString("\t"), "");
    EXPECT_EQ(b.assign("x", 1)->toString("\t"), "\tx = 1;");
    EXPECT_EQ(AssertStatement(b.var("x")).toString(""), "assert(x);");
    EXPECT_EQ(ReturnStatement().toString("\t"), "\treturn ;");
    EXPECT_EQ(ReturnStatement(num(3)).toString(""), "return 3;");
    EXPECT_EQ(BreakStatement().toString(" "), " break;");
    EXPECT_EQ(ContinueStatement().toString(""), "continue;");
    // A block prints its contents without braces at the outermost level, so an empty one gives no
    // text.
    EXPECT_EQ(BlockStatement(frame_t::createFrame()).toString("\t"), "");
    EXPECT_EQ(ExternalBlockStatement(frame_t::createFrame(), nullptr, true).toString(""), "");
}

TEST(StatementPrinting, CompoundForms)
{
    Body b;
    // A lone body statement ends without a newline, so the closing brace's indent follows it
    // directly, as in x = 1;\t}. A block ends each statement with a newline, which puts the brace
    // on its own line.
    EXPECT_EQ(WhileStatement(b.var("c"), b.assign("x", 1)).toString("\t"), "\twhile(c)\n\t{\n\t\tx = 1;\t}");
    EXPECT_EQ(ForStatement({}, {}, {}, b.assign("x", 1)).toString(""), "for (; ; )\n{\n\tx = 1;}");
    EXPECT_EQ(IfStatement(b.var("c"), b.assign("x", 1), b.assign("x", 2)).toString(""),
              "if (c)\n{\n\tx = 1;}else {\n\tx = 2;}");
    EXPECT_EQ(DoWhileStatement(b.assign("x", 1), b.var("c")).toString(""), "do {\n\tx = 1;} while (c);");

    auto body = std::make_unique<BlockStatement>(frame_t::createSubFrame(b.frame));
    body->push(b.assign("x", 1));
    EXPECT_EQ(WhileStatement(b.var("c"), std::move(body)).toString("\t"), "\twhile(c)\n\t{\n\t\tx = 1;\n\t}");
}

TEST(StatementPrinting, NestedBlockKeepsBracesAndDeclarations)
{
    Body b;
    BlockStatement outer(b.frame);
    auto inner = std::make_unique<BlockStatement>(frame_t::createSubFrame(b.frame));
    // The variable goes into the block's list first, so that the symbol can be given the address
    // of the stored one.
    variable_t& local = inner->variables.emplace_back();
    // These are the bounds that the type printer leaves out, so the expected text says int k and
    // not int[-32768,32767] k.
    local.uid = inner->frame.addSymbol("k", type_t::createRange(prim(INT), num(-32768), num(32767)), &local);
    local.init = num(2);
    inner->push(std::make_unique<ExprStatement>(expression_t::createUnary(POST_INCREMENT,
                                                                          expression_t::createIdentifier(local.uid))));
    outer.push(std::move(inner));
    outer.push(b.assign("x", 1));
    EXPECT_EQ(outer.toString("\t"), "\t{\n\t\tint k = 2;\n\t\tk++;\n\t}\n\tx = 1;\n");
}

TEST(StatementPrinting, IterationPrintsItsType)
{
    frame_t frame = frame_t::createFrame();
    type_t range = type_t::createRange(prim(INT), num(0), num(5));
    // The loop variable's type is const, but the text after the colon leaves the qualifier out.
    symbol_t i = frame.addSymbol("i", range.createPrefix(CONSTANT));
    IterationStatement inPlace(i, frame);
    inPlace.body = std::make_unique<EmptyStatement>();
    EXPECT_EQ(inPlace.toString(""), "for (i : int[0,5])\n{\n}");

    symbol_t j = frame.addSymbol("j", range.createLabel("R").createPrefix(CONSTANT));
    IterationStatement named(j, frame);
    named.body = std::make_unique<EmptyStatement>();
    EXPECT_EQ(named.toString("\t"), "\tfor (j : R)\n{\n}");
}

TEST(StatementPrinting, SwitchAndCases)
{
    Body b;
    auto first = std::make_unique<CaseStatement>(frame_t::createSubFrame(b.frame), num(1));
    first->push(b.assign("x", 1));
    first->push(std::make_unique<BreakStatement>());
    auto other = std::make_unique<DefaultStatement>(frame_t::createSubFrame(b.frame));
    other->push(b.assign("x", 2));
    // Checked here because the move into the switch below leaves first null. The case ends with a
    // newline and the switch adds another, hence the blank line in the longer text.
    EXPECT_EQ(first->toString("\t"), "\tcase 1:\n\t\tx = 1;\n\t\tbreak;\n");
    SwitchStatement choice(frame_t::createSubFrame(b.frame), b.var("c"));
    choice.push(std::move(first));
    // A default part prints its statements alone (the builders make no switch statements,
    // so this text is never read back).
    choice.push(std::move(other));
    EXPECT_EQ(choice.toString("\t"), "\tswitch(c)\n\t{\n\t\tcase 1:\n\t\t\tx = 1;\n\t\t\tbreak;\n\n\t\tx = 2;\n\n\t}");
    EXPECT_EQ(SwitchStatement(frame_t::createSubFrame(b.frame), b.var("c")).toString(""), "switch(c)\n{\n}");
}

TEST(StatementPrinting, BodiesOfEveryCompoundGetOneMoreTab)
{
    Body b;
    // Each call makes a new block, as a statement takes ownership of its body.
    auto body = [&b] {
        auto block = std::make_unique<BlockStatement>(frame_t::createSubFrame(b.frame));
        block->push(b.assign("x", 1));
        return block;
    };
    EXPECT_EQ(ForStatement(b.var("i"), b.var("c"), b.var("s"), body()).toString("\t"),
              "\tfor (i; c; s)\n{\n\t\tx = 1;\n}");
    EXPECT_EQ(IfStatement(b.var("c"), body(), body()).toString("\t"),
              "\tif (c)\n\t{\n\t\tx = 1;\n\t}else {\n\t\tx = 1;\n\t}");
    EXPECT_EQ(IfStatement(b.var("c"), body()).toString(""), "if (c)\n{\n\tx = 1;\n}");
    EXPECT_EQ(DoWhileStatement(body(), b.var("c")).toString("\t"), "\tdo {\n\t\tx = 1;\n\t} while (c);");

    auto whileInFunction = std::make_unique<BlockStatement>(frame_t::createSubFrame(b.frame));
    whileInFunction->push(std::make_unique<WhileStatement>(b.var("c"), body()));
    whileInFunction->push(std::make_unique<ReturnStatement>());
    EXPECT_EQ(whileInFunction->toString("\t"), "\twhile(c)\n\t{\n\t\tx = 1;\n\t}\n\treturn ;\n");
}
