// Fuzz target: sessions of requests on a few small models, drawn from a small grammar, so that
// the fuzzer spends its time on orders of well-formed requests (control, partial-observation,
// learning and strategy requests, the simulators on the strategies) rather than on the JSON.
//
// The input is read as steps; each step is a letter and a number (the number taken modulo the
// size of the letter's table; other characters are skipped):
//   M<n>  load model n (the last one does not load)      O<n>  apply options n
//   Q<n>  ask query n                                     S<n>  strategy request n
//   C<n>  simulator request n                             T<text to the end of the line>  ask the text
// Every input starts afresh: short learning runs, the first model loaded, no strategy file.
// The requests go through the server's request loop (every command but "close"), which must
// answer each and go on.
#include "fuzz_support.h"
#include "server_requests.h"
#include "two_routes_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A game: P must reach goal; the controller's move to goal is open at x == 1 only, the
// opponent may end the game in lost from x == 3, the controller's move to trap loses.
constexpr const char* gameModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>clock x; int n;</declaration>
  <template><name>P</name>
    <location id="s"><name>start</name><label kind="invariant">x &lt;= 5</label></location>
    <location id="g"><name>goal</name></location>
    <location id="l"><name>lost</name></location>
    <location id="t"><name>trap</name></location>
    <init ref="s"/>
    <transition><source ref="s"/><target ref="g"/><label kind="guard">x == 1</label><label kind="assignment">n = 1</label></transition>
    <transition><source ref="s"/><target ref="t"/></transition>
    <transition controllable="false"><source ref="s"/><target ref="l"/><label kind="guard">x &gt;= 3</label></transition>
  </template>
  <system>system P;</system>
</nta>
)";

// A partially observed game: the door opens between times 2 and 4 and may shut for good one
// time unit later; the robot passing through the open door wins, into a closed one crashes.
constexpr const char* doorModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int isOpen;</declaration>
  <template><name>Door</name>
    <declaration>clock y;</declaration>
    <location id="c"><name>Closed</name><label kind="invariant">y &lt;= 4</label></location>
    <location id="o"><name>Opened</name></location>
    <location id="s"><name>Shut</name></location>
    <init ref="c"/>
    <transition controllable="false"><source ref="c"/><target ref="o"/><label kind="guard">y &gt;= 2</label><label kind="assignment">isOpen = 1, y = 0</label></transition>
    <transition controllable="false"><source ref="o"/><target ref="s"/><label kind="guard">y &gt;= 1</label><label kind="assignment">isOpen = 0</label></transition>
  </template>
  <template><name>Robot</name>
    <location id="a"><name>At</name></location>
    <location id="t"><name>Through</name></location>
    <location id="x"><name>Crash</name></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="t"/><label kind="guard">isOpen == 1</label></transition>
    <transition><source ref="a"/><target ref="x"/><label kind="guard">isOpen == 0</label></transition>
  </template>
  <system>system Door, Robot;</system>
</nta>
)";

// Not a model: every request after it meets a session whose model failed to load.
constexpr const char* brokenModel = "<nta><declaration>clock x</declaration><system>system P;</system></nta>";

constexpr std::array models = {gameModel, doorModel, twoRoutesModel, brokenModel};

// Later options win: these keep every learning and statistical query short.
constexpr const char* shortRuns =
    " --total-runs 20 --good-runs 5 --eval-runs 5 --runs-pr-state 5 --max-iterations 2 --max-imitation 2"
    " --max-reset-learning 1 --reset-no-better 1";

constexpr std::array options = {
    "",
    "--learning-method 0",
    "--learning-method 1",
    "--learning-method 2",
    "--learning-method 3",
    "--learning-method 4",
    "--learning-method 5",
    "--learning-method -1",
    "--reuse-statespace 0",
    "--search-order 1 --strategy-store 1",
    "--generate-strategy 0",
    "--diagnostic 1",
    "--discount 0.5 --filter 0",
    "--split-filter-rate 0 --split-ks 1",
    // At the ends of the ranges the client's dialog shows, and past them (refused).
    "--histogram-bar-count 2000 --resolution 20000 --histogram-bar-width 1e9",
    "--histogram-bar-count 2147483648",
    "--alpha 1 --beta 1 --epsilon 1 --u0 1e99 --u1 1e99",
    "--discretization 0",
    "--rtimeout 0 --rdepth 2000000001",
};

// The strategy file names (in the target's own folder) are written in as @.
constexpr std::array queries = {
    "control: A<> P.goal",
    "strategy S = control: A<> P.goal",
    "strategy T = control: A[] !P.lost",
    "E<> control: P.goal",
    "strategy S = control: A[ !P.trap U P.goal ]",
    "control_t*: A<> P.goal",
    "{ Door.Opened } control: A<> Robot.Through",
    "strategy S = { isOpen == 1 } control: A[] !Robot.Crash",
    "{ } control: A<> Robot.Through",
    "strategy T = { Door.y < 2, isOpen } control: A<> Robot.Through",
    "strategy L = minE(cost) [<=20] : <> P.G",
    "strategy L = maxE(cost) [<=20] {x} -> {} : <> P.G",
    "strategy M = minE [<=10] : <> P.goal",
    "strategy M = minE(cost) [<=20] : <> P.G under L",
    "strategy N = minE [<=10] {} -> {Door.y} : <> Robot.Through under S",
    "Pr[<=20](<> P.goal) under S",
    "E[<=20; 10](max: cost) under L",
    "A[] !P.lost under S",
    "E<> P.goal under T",
    "simulate [<=10; 2] {x} under L",
    "saveStrategy(\"@a.json\", S)",
    "saveStrategy(\"@b.json\", L)",
    "saveStrategy(\"@a.json\")",
    "loadStrategy {} -> {} (\"@a.json\")",
    "strategy D = loadStrategy {} -> {x} (\"@b.json\")",
    "strategy D = loadStrategy {cost} -> {x} (\"@b.json\")",
    "Pr[<=20](<> P.G) under D",
    "E<> P.goal",
    "A[] not deadlock",
    "sup: x",
    "simulate 2 [<=10] {x, cost} under L",
    "strategy P = { P.start } control: A<> P.goal",
    // Files that are not plain ones: a named pipe without a reader or writer, a sparse file
    // of gigabytes of zeros (both made for every input), devices and the standard streams.
    "saveStrategy(\"@pipe\", S)",
    "loadStrategy {} -> {x} (\"@pipe\")",
    "loadStrategy {} -> {x} (\"@zeros\")",
    "saveStrategy(\"/dev/stdout\", S)",
    "saveStrategy(\"/dev/null\", L)",
    "loadStrategy {} -> {x} (\"/dev/stdin\")",
};

constexpr std::array strategyRequests = {
    R"({"cmd":"getStrategies","args":""})",
    R"({"cmd":"getZoneStableStrategies","args":""})",
    R"({"cmd":"setStrategy","args":"S"})",
    R"({"cmd":"setStrategy","args":"L"})",
    R"({"cmd":"setStrategy","args":""})",
    R"({"cmd":"setZoneStrategy","args":"S"})",
    R"({"cmd":"setZoneStrategy","args":"T"})",
    R"({"cmd":"setZoneStrategy","args":""})",
};

constexpr std::array simulatorRequests = {
    R"({"cmd":"getInitialStateSymbolic","args":""})",
    R"({"cmd":"getSuccessors","args":{"locs":[0],"dbm":[],"vars":[0]}})",
    R"({"cmd":"getSuccessors","args":{"locs":[0,0],"dbm":[],"vars":[0]}})",
    R"({"cmd":"concreteGetInitial","args":""})",
    R"({"cmd":"concreteGetRandom","args":{"state":{"locs":[0],"vars":[0],"fpvars":[],"metavars":[],"clocks":[0,0,0],"lim":{"max":5,"strict":false}},"semantics":1}})",
    R"({"cmd":"concreteGetRandom","args":{"state":{"locs":[0],"vars":[],"fpvars":[0],"metavars":[],"clocks":[0,0,0],"lim":{"max":5,"strict":false}},"semantics":2}})",
    R"({"cmd":"concreteGetSuccessor","args":{"state":{"locs":[0],"vars":[0],"fpvars":[],"metavars":[],"clocks":[0,0,0],"lim":{"max":5,"strict":false}},"delay":1,"edges":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],"interval":1}})",
    R"({"cmd":"modelCheckState","args":{"state":{"locs":[0],"dbm":[],"vars":[0]},"query":"E<> P.goal"}})",
    R"({"cmd":"modelCheckState","args":{"state":{"locs":[0],"dbm":[],"vars":[0]},"query":"control: A<> P.goal"}})",
    R"({"cmd":"concreteGetRandom","args":{"state":{"locs":[0],"vars":[],"fpvars":[0],"metavars":[],"clocks":[0,0,0],"lim":{"max":5,"strict":false}},"semantics":1}})",
};

// At most this many steps of an input are served, so that every input ends soon.
constexpr std::size_t stepLimit = 16;

// The folder of the strategy files: the process's own, emptied before every input and
// removed when the process ends.
const fuzz::ScratchFolder& strategyFolder()
{
    static const fuzz::ScratchFolder folder("vaskel-session-fuzz-");
    return folder;
}

std::string jsonString(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char digits[] = "0123456789abcdef";
            quoted += "\\u00";
            quoted += digits[(c >> 4) & 0xf];
            quoted += digits[c & 0xf];
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

std::string request(std::string_view command, std::string_view text)
{
    return "{\"cmd\":\"" + std::string(command) + "\",\"args\":" + jsonString(text) + "}";
}

std::string query(std::string_view text)
{
    std::string filled;
    for (const char c : text) {
        if (c == '@')
            filled += (strategyFolder().path / "").string();
        else
            filled += c;
    }
    return request("modelCheck", filled);
}

// Reads the steps of the input into requests, one a line.
class Steps
{
public:
    explicit Steps(std::string_view input) : input(input) {}

    std::string requests()
    {
        std::string lines = request("setOptions", shortRuns) + '\n' + request("newXMLSystem3", models[0]) + '\n';
        for (std::size_t served = 0; served < stepLimit && at < input.size();) {
            const char letter = input[at++];
            std::string line = step(letter);
            if (line.empty())
                continue;
            lines += line + '\n';
            ++served;
        }
        return lines;
    }

private:
    std::string step(char letter)
    {
        switch (letter) {
        case 'M': return request("newXMLSystem3", models[number() % models.size()]);
        case 'O': return request("setOptions", std::string(options[number() % options.size()]) + shortRuns);
        case 'Q': return query(queries[number() % queries.size()]);
        case 'S': return strategyRequests[number() % strategyRequests.size()];
        case 'C': return simulatorRequests[number() % simulatorRequests.size()];
        case 'T': return query(restOfLine());
        default: return {};
        }
    }

    std::size_t number()
    {
        std::size_t value = 0;
        while (at < input.size() && std::isdigit(static_cast<unsigned char>(input[at])))
            value = (value * 10 + static_cast<std::size_t>(input[at++] - '0')) % 1000003;
        return value;
    }

    std::string restOfLine()
    {
        const std::size_t end = std::min(input.find('\n', at), input.size());
        std::string text(input.substr(at, end - at));
        at = end;
        return text;
    }

    std::string_view input;
    std::size_t at = 0;
};

// The files that are no plain ones, which the queries name beside the strategy files.
void makeSpecialFiles()
{
    const std::filesystem::path& folder = strategyFolder().path;
    ::mkfifo((folder / "pipe").c_str(), 0600);
    std::error_code ignored;
    std::ofstream(folder / "zeros").put('\0');
    std::filesystem::resize_file(folder / "zeros", std::uintmax_t{20} << 30, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    strategyFolder().empty();
    makeSpecialFiles();
    fuzz::serveRequests(Steps(fuzzText(data, size)).requests());
    return 0;
}
