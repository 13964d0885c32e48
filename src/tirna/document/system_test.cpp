/*
 * Builds timed-automata documents directly in memory, with no parser involved, and checks three
 * things: the records that the add calls leave behind, the order in which a visitor meets them,
 * and the text they print. Each test creates its own TimedAutomataSystem, so no state passes from
 * one test to another. Within a test the order of calls matters: an edge takes the uids of
 * locations already added, an instance takes an existing template, and a process takes an existing
 * instance. Small helpers supply types and constants, and Recorder flattens a walk into strings
 * that can be compared as one list.
 */
#include "tirna/document/system.h"

#include <gtest/gtest.h>

#include "tirna/language/statement.h"

using namespace TIRNA;

namespace {

type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }
expression_t num(int32_t v) { return expression_t::createConstant(v); }
// The bounds matter to the text tests: a range from -32768 to 32767 prints as plain "int", while
// one from 0 to 5 prints as "int[0,5]".
type_t plainInt() { return type_t::createRange(prim(INT), num(-32768), num(32767)); }
expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }

// Records the visitor calls as short tags.
struct Recorder : SystemVisitor
{
    std::vector<std::string> calls;
    // Name of the template whose visitTemplateBefore answers false. Set it before the walk starts.
    std::string skip;
    void visitSystemBefore(TimedAutomataSystem*) override { calls.push_back("system before"); }
    void visitSystemAfter(TimedAutomataSystem*) override { calls.push_back("system after"); }
    void visitVariable(variable_t& v) override { calls.push_back("variable " + v.uid.getName()); }
    bool visitTemplateBefore(template_t& t) override
    {
        // The tag is pushed before the answer is given, so a skipped template still leaves its
        // "template before" entry.
        calls.push_back("template before " + t.uid.getName());
        return t.uid.getName() != skip;
    }
    void visitTemplateAfter(template_t& t) override { calls.push_back("template after " + t.uid.getName()); }
    void visitState(location_t& l) override { calls.push_back("state " + l.uid.getName()); }
    // Edges carry no name of their own to record, so the tag uses the number, which counts from 0
    // in the order of addEdge.
    void visitEdge(edge_t& e) override { calls.push_back("edge " + std::to_string(e.nr)); }
    void visitInstance(instance_t& i) override { calls.push_back("instance " + i.uid.getName()); }
    void visitProcess(instance_t& p) override { calls.push_back("process " + p.uid.getName()); }
    void visitFunction(function_t& f) override { calls.push_back("function " + f.uid.getName()); }
    void visitTypeDef(symbol_t s) override { calls.push_back("typedef " + s.getName()); }
};

}  // namespace

TEST(Document, NewDocument)
{
    TimedAutomataSystem system;
    EXPECT_FALSE(system.hasErrors());
    EXPECT_FALSE(system.hasWarnings());
    EXPECT_EQ(system.syncStyle, 0);
    const auto* methods = system.getSupportedMethods();
    // All three flags start out true, before anything has been added to the document.
    EXPECT_TRUE(methods->symbolic && methods->stochastic && methods->concrete);
    EXPECT_FALSE(system.getGlobals().frame.hasParent());
    EXPECT_EQ(system.lastLibrary(), nullptr);
}

TEST(Document, DuplicateVariable)
{
    TimedAutomataSystem system;
    declarations_t& globals = system.getGlobals();
    system.addVariable(globals, plainInt(), "x", num(1));
    try {
        // The exception leaves addVariable only after the new record has been stored, so the
        // system is changed even though the call fails.
        system.addVariable(globals, plainInt(), "x", num(2));
        FAIL() << "duplicate accepted";
    } catch (const TypeException& e) {
        EXPECT_STREQ(e.what(), "$Duplicate_definition_of x");
    }
    ASSERT_EQ(globals.variables.size(), 2u);
    // There are two records named x now. The second has no initialiser: num(2) is dropped when the
    // name turns out to be taken.
    EXPECT_TRUE(globals.variables.back().init.empty());
    symbol_t resolved;
    // After the clash the name leads to the newer symbol, not to the first x that holds 1.
    ASSERT_TRUE(globals.frame.resolve("x", resolved));
    EXPECT_EQ(resolved, globals.variables.back().uid);
}

TEST(Document, LocationsBranchpointsAndEdges)
{
    TimedAutomataSystem system;
    template_t& t = system.addTemplate("P", frame_t::createFrame());
    EXPECT_TRUE(t.init.empty());
    location_t& a = t.addLocation("a", num(1), {});
    branchpoint_t& bp = t.addBranchpoint("b");
    // A duplicate location is also kept despite the exception, here as number 1. Unlike a
    // duplicate variable it keeps its values, so the rate of 3 can be read back below.
    EXPECT_THROW(t.addLocation("a", num(2), num(3)), TypeException);
    ASSERT_EQ(t.locations.size(), 2u);
    EXPECT_EQ(t.locations.back().nr, 1);
    EXPECT_EQ(t.locations.back().exponentialRate.getValue(), 3);
    EXPECT_THROW(t.addBranchpoint("b"), TypeException);

    // An end of an edge may be a location or a branchpoint, and the symbol passed in decides which
    // pointer is filled. Here a goes to src and bp to dstb, while dst stays null, so code that
    // follows an edge must check both pointers of an end.
    edge_t& e0 = t.addEdge(a.uid, bp.uid, true, "act");
    edge_t& e1 = t.addEdge(bp.uid, a.uid, false, "");
    EXPECT_EQ(e0.nr, 0);
    EXPECT_EQ(e1.nr, 1);
    // The comparison is by address, and another location was added after a. References returned by
    // addLocation must therefore survive later additions, or the pointers held by edges would
    // dangle.
    EXPECT_EQ(e0.src, &a);
    EXPECT_EQ(e0.dstb, &bp);
    EXPECT_EQ(e0.dst, nullptr);
    EXPECT_EQ(e1.srcb, &bp);
    EXPECT_TRUE(e0.control);
    EXPECT_EQ(e0.actname, "act");
}

TEST(Document, Priorities)
{
    TimedAutomataSystem system;
    // Setting priority 0 does not count as a declaration. Once a value other than 0 has been set
    // the flag stays on, even after the same process goes back to 0.
    system.setProcPriority("P", 0);
    EXPECT_FALSE(system.hasPriorityDeclaration());
    EXPECT_EQ(system.getProcPriority("P"), 0);
    system.setProcPriority("P", 2);
    system.setProcPriority("P", 0);
    EXPECT_TRUE(system.hasPriorityDeclaration());
    EXPECT_EQ(system.getProcPriority("P"), 0);

    frame_t f = system.getGlobals().frame;
    auto chan = [&](const std::string& name) { return id(f.addSymbol(name, prim(CHANNEL))); };
    // beginChanPriority opens a new entry with its head, and addChanPriority appends to the entry
    // opened last. The separator passed with each channel is printed in front of it: a, then ','
    // with b, then '<' with c gives "a, b < c". An empty expression prints as "default".
    system.beginChanPriority(chan("a"));
    system.addChanPriority(',', chan("b"));
    system.addChanPriority('<', chan("c"));
    // This opens a second entry, so the finished one is now read through front() and the new one
    // through back().
    system.beginChanPriority({});
    EXPECT_EQ(system.getChanPriorities().front().toString(), "chan priority a, b < c");
    EXPECT_EQ(system.getChanPriorities().back().toString(), "chan priority default");
    // The default entry after the head is written as such too.
    system.beginChanPriority(chan("d"));
    system.addChanPriority(',', {});
    system.addChanPriority('<', chan("e"));
    system.addChanPriority('<', {});
    EXPECT_EQ(system.getChanPriorities().back().toString(), "chan priority d, default < e < default");
}

TEST(Document, InstancesAndProcesses)
{
    TimedAutomataSystem system;
    frame_t params = frame_t::createFrame();
    symbol_t p = params.addSymbol("p", plainInt());
    symbol_t q = params.addSymbol("q", plainInt());
    template_t& t = system.addTemplate("T", params);
    // The template's frame starts with its parameters, so p sits at index 0, and both parameters
    // count as unbound.
    EXPECT_EQ(t.frame[0], p);
    EXPECT_EQ(t.unbound, 2u);

    // One argument is given for two parameters, and the call accepts it. Arguments are matched by
    // position: p maps to 4, q gets no mapping, and unbound is still 0 because the instance has an
    // empty parameter frame of its own.
    instance_t& inst = system.addInstance("I", t, frame_t::createFrame(), {num(4)});
    EXPECT_EQ(inst.unbound, 0u);
    EXPECT_EQ(inst.arguments, 1u);
    EXPECT_EQ(inst.mapping.size(), 1u);
    EXPECT_EQ(inst.mapping.count(q), 0u);
    EXPECT_EQ(inst.templ, &t);
    // The separator follows the argument here, so a single value gives "4, ", whereas
    // parametersText writes it only between entries.
    EXPECT_EQ(inst.argumentsText(), "4, ");
    EXPECT_EQ(inst.parametersText(), "int p, int q");
    EXPECT_EQ(inst.mappingText(), "p = 4\n");

    system.addProcess(inst);
    instance_t& process = system.getProcesses().back();
    EXPECT_EQ(process.uid.getType().getKind(), PROCESS);
    symbol_t resolved;
    ASSERT_TRUE(system.getGlobals().frame.resolve("I", resolved));
    EXPECT_EQ(resolved, process.uid);

    // Removal compares symbols, not names. The instance's symbol is also called I, yet the process
    // stays in the list.
    system.removeProcess(inst.uid);
    EXPECT_EQ(system.getProcesses().size(), 1u);
    // The copy is needed because process refers into the record about to be erased. Reading
    // process.uid after the removal would use a dangling reference.
    const symbol_t processSymbol = process.uid;
    system.removeProcess(process.uid);  // the argument lives in the record being erased
    EXPECT_TRUE(system.getProcesses().empty());
    // Removing a process also takes its symbol out of the global frame, where indexOf answers -1
    // for a symbol it does not hold.
    EXPECT_EQ(system.getGlobals().frame.indexOf(processSymbol), -1);
}

TEST(Document, DynamicTemplates)
{
    TimedAutomataSystem system;
    // An unknown name gives a null pointer rather than an exception, so callers have to test the
    // result.
    EXPECT_EQ(system.getDynamicTemplate("D"), nullptr);
    template_t& d = system.addDynamicTemplate("D", frame_t::createFrame());
    EXPECT_TRUE(d.isDynamic);
    EXPECT_EQ(d.dynamicIndex, 0);
    EXPECT_EQ(system.getDynamicTemplate("D"), &d);
    const auto& index = system.getDynamicTemplates();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0], &d);
    // Both calls return the same container, so a reference to the index can be held across a
    // further call.
    EXPECT_EQ(&system.getDynamicTemplates(), &index);
}

TEST(Document, ErrorsAgainstPositions)
{
    TimedAutomataSystem system;
    // Nothing recorded yet: the error is kept against the default entry, not lost.
    system.addError({3, 4}, "$Early", "ctx");
    ASSERT_TRUE(system.hasErrors());
    EXPECT_EQ(system.getErrors().back().message, "$Early");
    EXPECT_EQ(system.getErrors().back().context, "ctx");

    system.addPosition(0, 0, 1, "/nta");
    system.addPosition(10, 0, 2, "/nta");
    system.addWarning({12, 15}, "$Type_error", "");
    EXPECT_FALSE(system.getWarnings().empty());
    EXPECT_EQ(TIRNA::error_t::positionText(system.getWarnings().back()),
              "$Type_error in /nta at line 2 column 2 to line 2 column 5");
    system.clearErrors();
    EXPECT_FALSE(system.hasErrors());
    // Entries must be added in ascending order of offset. The last one is at 10, so 5 is refused
    // with a logic_error.
    EXPECT_THROW(system.addPosition(5, 0, 3, ""), std::logic_error);
}

TEST(DocumentWalk, Order)
{
    TimedAutomataSystem system;
    declarations_t& globals = system.getGlobals();
    system.addVariable(globals, plainInt(), "g", {});
    template_t& t = system.addTemplate("T", frame_t::createFrame());
    system.addVariable(t, plainInt(), "v", {});
    location_t& l = t.addLocation("l", {}, {});
    t.addEdge(l.uid, l.uid, true, "");
    instance_t& inst = system.addInstance("P", t, frame_t::createFrame(), {});
    system.addProcess(inst);

    Recorder recorder;
    system.accept(recorder);
    // Globals come first, then each template with its contents between the before and after tags,
    // then instances, and processes last. T shows up a second time as "instance T" because a
    // template is also walked as an instance.
    const std::vector<std::string> expected = {
        "system before", "variable g", "template before T", "variable v", "state l", "edge 0",
        "template after T", "instance T", "instance P", "process P", "system after"};
    EXPECT_EQ(recorder.calls, expected);

    Recorder skipping;
    skipping.skip = "T";
    system.accept(skipping);
    // A false answer from visitTemplateBefore drops the contents as well as the closing call, so a
    // visitor must not rely on visitTemplateAfter to undo what it did for a skipped template.
    EXPECT_EQ(std::count(skipping.calls.begin(), skipping.calls.end(), "template after T"), 0);
    EXPECT_EQ(std::count(skipping.calls.begin(), skipping.calls.end(), "edge 0"), 0);
}

TEST(DocumentWalk, DeclarationsByType)
{
    TimedAutomataSystem system;
    declarations_t& globals = system.getGlobals();
    type_t size = type_t::createRange(prim(INT), num(0), num(2));
    system.addVariable(globals, type_t::createArray(plainInt(), size), "arr", {});
    globals.frame.addSymbol("T", type_t::createTypeDef("T", type_t::createArray(plainInt(), size)));
    // This symbol has an integer type but no variable record behind it, so the walk passes over
    // it.
    globals.frame.addSymbol("param", plainInt());
    function_t* f = nullptr;
    globals.addFunction(type_t::createFunction(prim(VOID_TYPE), {}, {}), "f", f);
    globals.addFunction(type_t::createExternalFunction(prim(VOID_TYPE), {}, {}), "ext", f);

    Recorder recorder;
    system.visitDeclarations(recorder, globals.frame);
    // Results follow the order of the symbols in the frame. The external function is missing from
    // the list although it was added through addFunction like f.
    const std::vector<std::string> expected = {"variable arr", "typedef T", "function f"};
    EXPECT_EQ(recorder.calls, expected);
}

TEST(DocumentWalk, SymbolsWithoutRecordAreSkipped)
{
    // Symbols of location, function, instance-line or process type that no record declared
    // (parameters, for instance) have nothing to hand to the visitor.
    TimedAutomataSystem system;
    template_t& t = system.addTemplate("T", frame_t::createFrame());
    t.frame.addSymbol("where", prim(LOCATION));
    t.frame.addSymbol("fn", type_t::createFunction(prim(VOID_TYPE), {}, {}));
    t.frame.addSymbol("line", prim(INSTANCE_LINE));
    // A process or instance type alone is not enough to reach visitProcess or visitInstance. The
    // one "instance T" expected below comes from the template.
    system.getGlobals().frame.addSymbol("proc", type_t::createProcess(frame_t::createFrame()));
    system.getGlobals().frame.addSymbol("inst", type_t::createInstance(frame_t::createFrame()));

    Recorder recorder;
    system.accept(recorder);
    const std::vector<std::string> expected = {"system before", "template before T", "template after T",
                                               "instance T", "system after"};
    EXPECT_EQ(recorder.calls, expected);
}

TEST(DocumentText, VariablesAndBlocks)
{
    TimedAutomataSystem system;
    declarations_t& globals = system.getGlobals();
    // An array of three elements has the index range 0 to 3 - 1. The upper bound stays an
    // unevaluated subtraction, and the declarator turns it back into the size, "x[3]".
    expression_t upper = expression_t::createBinary(MINUS, num(3), num(1));
    type_t array = type_t::createArray(plainInt(), type_t::createRange(prim(INT), num(0), upper));
    variable_t* x = system.addVariable(globals, array, "x", {});
    EXPECT_EQ(x->toString(), "int x[3]");
    variable_t* y = system.addVariable(globals, plainInt(), "y", num(0));
    EXPECT_EQ(y->toString(), "int y = 0");
    const std::string text = globals.toString();
    EXPECT_EQ(text.rfind("// constants\n", 0), 0u);
    // The constants heading appears as soon as the block has variables, even if none is constant.
    // The empty typedef section still adds its newline, hence the two blank lines before the
    // variables.
    EXPECT_EQ(text, "// constants\n\n\n// variables\nint x[3];\nint y = 0;\n\n");

    TimedAutomataSystem withConstant;
    withConstant.addVariable(withConstant.getGlobals(), plainInt().createPrefix(CONSTANT), "N", num(3));
    EXPECT_EQ(withConstant.getGlobals().constantsText(), "// constants\nconst int N = 3;\n");
}

TEST(DocumentText, DeclaratorsAsWritten)
{
    // int[0,5] x[3]: the element range's brackets stay before the name.
    expression_t upper = expression_t::createBinary(MINUS, num(3), num(1));
    type_t size = type_t::createRange(prim(INT), num(0), upper);
    type_t small = type_t::createRange(prim(INT), num(0), num(5));
    EXPECT_EQ(declaratorText(type_t::createArray(small, size), "x"), "int[0,5] x[3]");
    // Reference parameters carry & before the name, also when const or an array.
    EXPECT_EQ(declaratorText(plainInt().createPrefix(REF), "a"), "int &a");
    // Prefixes nest, so the order of the calls matters: CONSTANT is applied first and ends up
    // inside REF, which reads as a reference to a const int.
    EXPECT_EQ(declaratorText(plainInt().createPrefix(CONSTANT).createPrefix(REF), "b"), "const int &b");
    EXPECT_EQ(declaratorText(type_t::createArray(plainInt(), size).createPrefix(REF), "c"), "int &c[3]");
    // Under qualifiers too, an element range's brackets stay before the name.
    EXPECT_EQ(declaratorText(type_t::createArray(small, size).createPrefix(CONSTANT), "k"), "const int[0,5] k[3]");
    EXPECT_EQ(declaratorText(type_t::createArray(small, size).createPrefix(CONSTANT).createPrefix(REF), "r"),
              "const int[0,5] &r[3]");

    TimedAutomataSystem system;
    function_t* f = nullptr;
    system.getGlobals().addFunction(
        type_t::createFunction(prim(VOID_TYPE), {plainInt().createPrefix(REF), type_t::createArray(plainInt(), size)},
                               {"a", "v"}),
        "f", f);
    // A function with no body set still prints a pair of braces, and its parameters follow the
    // same declarator rules as above.
    EXPECT_EQ(f->toString(), "void f(int &a, int v[3])\n{\n}");
}

TEST(DocumentText, InitialiserListsKeepTheirBraces)
{
    // int a[2][2] = {{1, 2}, {3, 4}} and a record initialised by field names: the text must
    // read back as the same initialiser.
    TimedAutomataSystem system;
    declarations_t& globals = system.getGlobals();
    auto list = [](std::vector<expression_t> elements, std::vector<std::string> names) {
        // The types must be built before the next line moves elements away, since their number is
        // taken from its size.
        std::vector<type_t> types(elements.size(), prim(INT));
        return expression_t::createNary(LIST, std::move(elements), {}, type_t::createRecord(types, names));
    };
    // Braces come from the nesting of LIST expressions, and labels from the field names of the
    // record type. Empty names print the bare values, as in {1, 2}, while "x" and "y" give {x: 1,
    // y: 0}.
    expression_t rows = list({list({num(1), num(2)}, {"", ""}), list({num(3), num(4)}, {"", ""})}, {"", ""});
    variable_t* a = system.addVariable(globals, prim(INT), "a", rows);
    EXPECT_EQ(a->toString(), "int a = {{1, 2}, {3, 4}}");
    variable_t* r = system.addVariable(globals, prim(INT), "r", list({num(1), num(0)}, {"x", "y"}));
    EXPECT_EQ(r->toString(), "int r = {x: 1, y: 0}");
}

TEST(DocumentText, Functions)
{
    TimedAutomataSystem system;
    declarations_t& globals = system.getGlobals();
    function_t* f = nullptr;
    // Parameters without names add no text: nothing is trimmed.
    globals.addFunction(type_t::createFunction(plainInt(), {plainInt()}, {""}), "f", f);
    EXPECT_EQ(f->toString(), "int f()\n{\n}");

    function_t* g = nullptr;
    globals.addFunction(type_t::createFunction(prim(VOID_TYPE), {plainInt(), prim(BOOL)}, {"a", "b"}), "g", g);
    // The body and the variable share this frame, whose parent is the global one, so names used in
    // the function can reach global declarations.
    frame_t body = frame_t::createSubFrame(globals.frame);
    g->body = std::make_unique<BlockStatement>(body);
    system.addVariableToFunction(*g, body, plainInt(), "k", num(1));
    g->body->push(std::make_unique<ReturnStatement>());
    // Local variables print ahead of the statements, indented by four spaces where a statement
    // gets a tab. A return without a value keeps the space before its semicolon.
    EXPECT_EQ(g->toString(), "void g(int a, bool b)\n{\n    int k = 1;\n\treturn ;\n}");
}

TEST(DocumentText, LocationsAndEdges)
{
    TimedAutomataSystem system;
    template_t& t = system.addTemplate("T", frame_t::createFrame());
    location_t& a = t.addLocation("a", num(1), {});
    location_t& b = t.addLocation("b", {}, {});
    edge_t& e = t.addEdge(a.uid, b.uid, true, "");
    e.guard = num(2);
    EXPECT_EQ(a.toString(), "LOCATION (a, 1)");
    // An edge prints the text of both ends and then its labels. Only the guard is set, so the
    // fields after "2" are empty but keep their separators, just as b prints nothing for its
    // missing invariant.
    EXPECT_EQ(e.toString(), "EDGE (LOCATION (a, 1) LOCATION (b, ))\n\t2, , ");
}

TEST(DocumentText, WholeBlockInSections)
{
    TimedAutomataSystem system;
    declarations_t& globals = system.getGlobals();
    // Each of the first three sections is followed by a newline even when it is empty, and the
    // functions section adds nothing, which makes exactly three.
    EXPECT_EQ(globals.toString(), "\n\n\n");
    system.addVariable(globals, plainInt(), "x", {});
    globals.frame.addSymbol("T", type_t::createTypeDef("T", prim(BOOL)));
    system.addVariable(globals, plainInt().createPrefix(CONSTANT), "N", num(2));
    function_t* f = nullptr;
    globals.addFunction(type_t::createFunction(prim(VOID_TYPE), {}, {}), "f", f);
    function_t* g = nullptr;
    globals.addFunction(type_t::createFunction(prim(BOOL), {}, {}), "g", g);
    EXPECT_EQ(globals.typedefsText(), "// type definitions\ntypedef bool T;\n");
    // The declarations were added as x, T, N, f, g, but the text groups them by section. A typedef
    // or constant thus precedes the variables whatever the order of the calls.
    EXPECT_EQ(globals.toString(),
              "// constants\nconst int N = 2;\n\n"
              "// type definitions\ntypedef bool T;\n\n"
              "// variables\nint x;\n\n"
              "// functions\nvoid f()\n{\n}\n\nbool g()\n{\n}\n\n");
}

TEST(DocumentText, InstanceWithoutParameters)
{
    TimedAutomataSystem system;
    template_t& t = system.addTemplate("T", frame_t::createFrame());
    instance_t& inst = system.addInstance("I", t, frame_t::createFrame(), {});
    EXPECT_EQ(inst.argumentsText(), "");
    EXPECT_EQ(inst.parametersText(), "");
    EXPECT_EQ(inst.mappingText(), "");
}
