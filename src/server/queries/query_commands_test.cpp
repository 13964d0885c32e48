/*
 * Pins the exact JSON text of a reply to one query. Each test fills a QueryResult by hand and
 * compares the written string, so member order, null members and quote escaping all count; no
 * session or checker takes part.
 */
#include "server/queries/query_commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string write(const QueryResult& result)
{
    std::ostringstream out;
    json_writer writer(out);
    writer.write_object([&](json_writer& fields) { writeQueryResult(fields, result); });
    // The writer may hold text back until it is flushed, so the stream is read only afterwards.
    writer.flush();
    return out.str();
}

TEST(QueryResultReply, StatusLettersAndAResultWithoutTrace)
{
    QueryResult result;
    result.status = 1;
    result.message = "the \"message\"";
    result.cyclelen = -1;
    EXPECT_EQ(write(result), "{\"status\":\"F\",\"error\":null,\"stat\":false,\"message\":\"the \\\"message\\\"\","
                             "\"result\":\"\",\"plots\":[],\"cyclelen\":-1,\"trace\":null}");
    // Status 5 picks 'I' from "TFMNEI"; the 14 characters compared end just after the comma behind
    // it.
    result.status = QueryResult::interruptedStatus;
    EXPECT_EQ(write(result).substr(0, 14), "{\"status\":\"I\",");
}

TEST(QueryResultReply, ARejectedQueryCarriesItsErrorPosition)
{
    QueryResult result;
    result.status = QueryResult::errorStatus;
    result.error = error_report{"", 1, 3, 1, 4, "$Unknown_identifier: q", "q"};
    result.message = "$Unknown_identifier: q";
    EXPECT_EQ(write(result),
              "{\"status\":\"E\",\"error\":{\"path\":\"\",\"begln\":1,\"begcol\":3,\"endln\":1,\"endcol\":4,"
              "\"msg\":\"$Unknown_identifier: q\",\"ctx\":\"q\"},\"stat\":false,\"message\":\"$Unknown_identifier: q\","
              "\"result\":\"\",\"plots\":[],\"cyclelen\":0,\"trace\":null}");
}

}  // namespace
