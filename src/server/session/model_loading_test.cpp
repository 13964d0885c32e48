/*
 * Compares whole reply texts, byte for byte, with what the model-loading writers put out, so field
 * order, escaping and the closing newline are all pinned. One test loads a faulty XML model and
 * writes its errors; the other fills a System by hand and writes the success reply.
 */
#include "server/session/model_loading.h"

#include "model/system/process.h"
#include "model/system/system.h"
#include "tirna/loading/loaders.h"
#include "tirna/document/system.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

std::string loadAndWriteErrors(const std::string& xml)
{
    TIRNA::TimedAutomataSystem document;
    // The result of the load is not looked at: the errors it finds are read back from the
    // document.
    loadXMLBuffer(xml.c_str(), &document, true, {});
    std::ostringstream out;
    json_writer writer(out);
    writeModelErrors(document, writer);
    return out.str();
}

const char* const modelHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n";
const char* const modelTail =
    "  <template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template>\n"
    "  <system>system P;</system>\n</nta>\n";

TEST(ModelLoadingReply, ErrorsAreListedWithTheirPositionsAndAnEmptyWarningList)
{
    const std::string xml = std::string(modelHead) + "  <declaration>int x;\nint y = z;</declaration>\n" + modelTail;
    EXPECT_EQ(loadAndWriteErrors(xml),
              "{\"res\":\"error\",\"info\":{\"errors\":[{\"path\":\"/nta/declaration\",\"begln\":2,\"begcol\":9,"
              "\"endln\":2,\"endcol\":10,\"msg\":\"$Unknown_identifier: z\",\"ctx\":\"\"}],\"warnings\":[]}}\n");
}

TEST(ModelLoadingReply, ProcessesVariablesClocksAndGanttRowsOfACompiledSystem)
{
    // Nothing is loaded into this document, hence the empty warnings and the three methods all
    // true.
    TIRNA::TimedAutomataSystem document;
    System system;
    system.addClock("#t(0)", false, false, 0.0);
    system.addClock("#time", false, false, 0.0);
    system.addClock("x", false, false, 0.0);
    system.addClock("h", false, true, 0.0);
    system.addStateVariable("v", 0, 5, 0, false);
    system.addFPVariable("d", false, 1.5);
    system.addDepthVariable();

    auto withArguments = std::make_shared<Process>();
    withArguments->name = "P(1)";
    withArguments->templateName = "P";
    // An argument is given value first, then parameter: {"1", "id"} comes out as par "id", v "1".
    withArguments->arguments = {{"1", "id"}};
    system.addProcess(withArguments, false);
    auto plain = std::make_shared<Process>();
    plain->name = "Q";
    // The quote in the name checks that the writer escapes it.
    plain->templateName = "Q\"";
    system.addProcess(plain, false);
    system.ganttCharts.push_back({"row 1", 0, {}});

    std::ostringstream out;
    json_writer writer(out);
    writeModelLoaded(document, system, writer);
    EXPECT_EQ(out.str(),
              "{\"res\":\"ok\",\"info\":{\"warnings\":[],"
              "\"supportedMethods\":{\"stochastic\":true,\"concrete\":true,\"symbolic\":true},"
              "\"vars\":[\"v\",\"d\",\"#depth\"],\"clocks\":[\"#t(0)\",\"#time\",\"x\",\"h\"],"
              "\"procs\":[{\"name\":\"P(1)\",\"templ\":\"P\",\"args\":[{\"par\":\"id\",\"v\":\"1\"}]},"
              "{\"name\":\"Q\",\"templ\":\"Q\\\"\",\"args\":[]}],"
              "\"gantt\":[{\"label\":\"row 1\"}]}}\n");
}

}  // namespace
