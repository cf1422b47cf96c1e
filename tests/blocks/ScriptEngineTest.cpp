/*
 * Checks the script engine from the outside: chunks of Lua go in, and the tests look at returned
 * values, the error left on the stack, the captured log and what bound C++ functions received. The
 * cases cover what a script can reach, how arguments and results cross between Lua and C++, how
 * script files are found and read, and the budgets of steps, memory and CPU time. A failed
 * execFromString or execFromFile leaves its message to be popped before the test goes on. Globals
 * last from one run to the next within an engine, so later checks can read what earlier chunks
 * set.
 */
#include "blocks/ScriptEngine.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "foundation/Utilities.h"
#include "support/CaptureStdout.h"
#include "support/DebugLines.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
// Runs source in the engine and returns what it logged, times masked; the chunk must run.
std::string run(ScriptEngine& engine, const std::string& source)
{
    // The capture ends before the check, so a failure report is not swallowed with the log. Text
    // streamed into EXPECT_TRUE is evaluated only when the check fails, which is also when there
    // is an error to pop.
    CaptureStdout capture;
    const bool ran = engine.execFromString(source);
    const std::string log = maskLogTimes(capture.finish());
    EXPECT_TRUE(ran) << source << ": " << engine.pop<std::string>();
    return log;
}

// The integer a one-value chunk returns.
int valueOf(ScriptEngine& engine, const std::string& expression)
{
    // read looks at the top of the stack, and the pop afterwards takes the value off so that
    // results do not pile up; its type does not matter there. The odd starting value 12345 makes a
    // result that was never read easy to spot.
    EXPECT_TRUE(engine.execFromString("return " + expression)) << expression;
    int value = 12345;
    EXPECT_TRUE(engine.read(value, -1)) << expression;
    engine.pop<std::string>();
    return value;
}

// Points the assets directory at a temporary tree for the test's lifetime.
class ScriptAssets {
public:
    ScriptAssets()
        : saved(envVars.assetsDir)
    {
        // Scripts are found through the global envVars, so the temporary tree counts for the whole
        // process while this object lives. The destructor puts the old path back before the
        // directory goes, since members are destroyed after the destructor body.
        envVars.assetsDir = dir.path().string();
        std::filesystem::create_directories(dir / "scripts");
    }
    ~ScriptAssets() { envVars.assetsDir = saved; }

    void write(const std::string& name, const std::string& text) { writeWholeFile(dir / "scripts" / name, text); }
    std::string path(const std::string& name) const { return (dir / "scripts" / name).string(); }

private:
    TempDir dir;
    std::string saved;
};
} // namespace

TEST(ScriptEngineSandbox, OnlyBaseTableStringAndMathWithoutTheChunkLoaders)
{
    ScriptEngine engine;
    // valueOf reads an integer, so a condition is turned into one with "and 1 or 0". The tests
    // below use the same idiom.
    for (const char* absent :
        { "io", "os", "package", "require", "dofile", "loadfile", "load", "coroutine", "utf8", "debug", "loadstring" })
        EXPECT_EQ(valueOf(engine, std::string(absent) + " == nil and 1 or 0"), 1) << absent;
    // 'aaa' joined with 2 is 'aaa2', four characters. In the next check, pcall returns false and
    // the message, so select counts two.
    EXPECT_EQ(valueOf(engine, "#table.concat({ string.rep('a', 3), math.floor(2.5) })"), 4);
    EXPECT_EQ(valueOf(engine, "select('#', pcall(error, 'x'))"), 2);
}

TEST(ScriptEngineSandbox, PrecompiledChunksAreRefusedFromFilesAndUseScript)
{
    ScriptAssets assets;
    // The length is spelled out because the text holds a zero byte, where construction from a
    // plain C string would stop.
    assets.write("compiled.lua", std::string("\x1bLua\x53\x00\x19\x93\r\n", 10));
    ScriptEngine engine;
    EXPECT_FALSE(engine.execFromFile(assets.path("compiled.lua")));
    EXPECT_NE(engine.pop<std::string>().find("binary chunk"), std::string::npos);
    EXPECT_FALSE(engine.execFromString(std::string("\x1bLua", 4)));
    engine.pop<std::string>();

    const std::string log = run(engine, "use_script('compiled.lua') ran = 1");
    EXPECT_NE(log.find("Failed to execute '" + assets.path("compiled.lua") + "': "), std::string::npos) << log;
    EXPECT_NE(log.find("binary chunk"), std::string::npos) << log;
    EXPECT_EQ(valueOf(engine, "ran"), 1);
}

TEST(ScriptEngineValues, ColourConstantsAndConversions)
{
    ScriptEngine engine;
    // Colours are signed 32-bit integers with red in the lowest byte and alpha in the highest: (1,
    // 2, 3, 4) gives 0x04030201, and full alpha makes the number negative. Each channel keeps its
    // low 8 bits, so 256 becomes 0, 4294967297 becomes 1, and 4278190335, which is 0xFF0000FF,
    // becomes 255.
    const std::vector<std::pair<std::string, int>> cases = {
        { "TRANSPARENT", 0 },
        { "WHITE", -1 },
        { "BLACK", -16777216 },
        { "color_from_rgba(255, 0, 0, 255)", static_cast<int>(0xFF0000FFu) },
        { "color_from_rgba(256, 0, 0, 0)", 0 },
        { "color_from_rgba(4294967297, 0, 0, 0)", 1 },
        { "color_from_rgba(1, 2, 3, 4)", 0x04030201 },
        { "color_from_rgb(255, 255, 255)", -1 },
        { "color_from_rgb(0, 0, 0) == BLACK and 1 or 0", 1 },
        // The positive literal is the same colour, but only the negative form compares equal.
        { "color_from_rgba(4278190335, 0, 0, 0) == 255 and 1 or 0", 1 },
        { "color_from_rgba(255, 0, 0, 255) == 4278190335 and 1 or 0", 0 },
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(valueOf(engine, expression), expected) << expression;
}

TEST(ScriptEngineCalls, ArgumentsAreCheckedByTypeAndCount)
{
    ScriptEngine engine;
    std::vector<std::string> calls;
    // The first template argument is the result type and the others are the parameters. pair and
    // text record their calls, which shows whether the C++ side ran at all.
    engine.addFunc<int, int, int>("pair", [&](int a, int b) {
        calls.push_back(formatString("pair($+, $+)", a, b));
        return a + b;
    });
    engine.addFunc<void, std::string>("text", [&](const std::string& text) { calls.push_back("text(" + text + ")"); });
    engine.addFunc<int, std::unordered_map<int, int>>("sum", [&](const std::unordered_map<int, int>& map) {
        int total = 0;
        for (const auto& [key, value] : map)
            total += key * value;
        return total;
    });
    engine.addFunc<int, std::unordered_map<std::string, int>>(
        "named", [&](const std::unordered_map<std::string, int>& map) { return static_cast<int>(map.size()); });

    const std::string invalidPair = errorLine("ScriptEngine: Invalid argument types passed to 'pair'.");
    const std::string invalidSum = errorLine("ScriptEngine: Invalid argument types passed to 'sum'.");
    // Too many arguments are reported, yet the call goes ahead with the first two. Too few are
    // reported and then fail the type check, so two lines appear and nothing is called. An
    // explicit nil counts as an argument, so just the type line follows. Integer parameters are
    // strict and refuse both 3.0 and '3', while a string parameter accepts numbers and ends at a
    // zero byte.
    const struct {
        std::string source;
        std::string log;
        std::vector<std::string> calls;
    } cases[] = {
        { "assert(pair(1, 2) == 3)", "", { "pair(1, 2)" } },
        { "assert(pair(3.0, 1) == nil)", invalidPair, {} },
        { "assert(pair('3', 1) == nil)", invalidPair, {} },
        { "assert(pair(1, 2, 3) == 3)", errorLine("ScriptEngine: 'pair' expects exactly 2 arguments, 3 received"),
            { "pair(1, 2)" } },
        { "assert(pair(1) == nil)",
            errorLine("ScriptEngine: 'pair' expects exactly 2 arguments, 1 received") + invalidPair, {} },
        { "assert(pair(1, nil) == nil)", invalidPair, {} },
        { "text(3) text('a\\0b') text(2.5)", "", { "text(3)", "text(a)", "text(2.5)" } },
        { "assert(text({}) == nil)", errorLine("ScriptEngine: Invalid argument types passed to 'text'."), {} },
        { "assert(sum({ [2] = 3, [4] = 5 }) == 26)", "", {} },
        { "assert(sum({ 1, 2, 'x' }) == nil)", invalidSum, {} },
        { "assert(sum({ [1.5] = 1 }) == nil)", invalidSum, {} },
        { "assert(sum(7) == nil)", invalidSum, {} },
        { "assert(sum() == nil)", errorLine("ScriptEngine: 'sum' expects exactly 1 arguments, 0 received") + invalidSum,
            {} },
        // Numeric keys become their text; 1 and "1" name one entry.
        { "assert(named({ [1] = 1, ['1'] = 2, a = 3, [true] = 4 }) == 3)", "", {} },
    };
    for (const auto& testCase : cases) {
        calls.clear();
        EXPECT_EQ(run(engine, testCase.source), testCase.log) << testCase.source;
        EXPECT_EQ(calls, testCase.calls) << testCase.source;
    }
}

TEST(ScriptEngineCalls, ResultsRegistrationAndFailuresOfCallables)
{
    ScriptEngine engine;
    engine.addFunc<glm::ivec3, int>("triple", [](int x) { return glm::ivec3(x, x + 1, x + 2); });
    engine.addFunc<void, int>("nothing", [](int) {});
    // The use count tells how many copies of the callable's capture are alive: 2 while the engine
    // holds the first lambda, and 1 once the second registration has destroyed it, even though the
    // script still keeps the Lua function in kept.
    auto first = std::make_shared<int>(1);
    engine.addFunc<int>("which", [first] { return *first; });
    run(engine, "kept = which");
    EXPECT_EQ(first.use_count(), 2);
    engine.addFunc<int>("which", [] { return 2; });
    EXPECT_EQ(first.use_count(), 1);
    // Both exceptions are caught at the boundary and become a log line and a nil result. A
    // standard exception adds its text; an int has none to add.
    engine.addFunc<int, int>("throws", [](int code) -> int {
        if (code == 1)
            throw std::runtime_error("out of room");
        throw 7;
    });

    EXPECT_EQ(run(engine, "local a, b, c = triple(4) assert(a == 4 and b == 5 and c == 6)"), "");
    // A void function that ran returns no values at all, but a refused call returns one nil;
    // select tells the two apart.
    EXPECT_EQ(run(engine, "assert(select('#', nothing(1)) == 0 and select('#', nothing()) == 1)"),
        errorLine("ScriptEngine: 'nothing' expects exactly 1 arguments, 0 received")
            + errorLine("ScriptEngine: Invalid argument types passed to 'nothing'."));
    // A function kept from before the second registration reaches the new one.
    EXPECT_EQ(valueOf(engine, "which() + 10 * kept()"), 22);
    EXPECT_EQ(run(engine, "assert(throws(1) == nil) assert(throws(2) == nil) after = 1"),
        errorLine("ScriptEngine: 'throws' failed: out of room") + errorLine("ScriptEngine: 'throws' failed."));
    EXPECT_EQ(valueOf(engine, "after"), 1);
}

TEST(ScriptEngineBuiltIns, SideNames)
{
    ScriptEngine engine;
    EXPECT_EQ(run(engine, "assert(get_side_name(5) == 'Top' and get_side_name(0) == 'West')"), "");
    // Side numbers run from 0 to 5. Just outside that range the script gets a placeholder name and
    // a log line, and it carries on.
    EXPECT_EQ(run(engine, "assert(get_side_name(6) == '<invalid>' and get_side_name(-1) == '<invalid>')"),
        errorLine("get_side_name() called with invalid side number '6'.")
            + errorLine("get_side_name() called with invalid side number '-1'."));
}

TEST(ScriptEngineBuiltIns, UseScriptSharesGlobalsAndLogsFailuresWithoutStopping)
{
    ScriptAssets assets;
    assets.write("helper.lua", "shared = (shared or 0) + 1\nfunction twice(x) return 2 * x end\n");
    assets.write("broken.lua", "this is not lua\n");
    assets.write("raises.lua", "error('from helper')\n");
    ScriptEngine engine;

    // There is no load-once rule: the file runs on both calls, so shared reaches 2 and twice(2) is
    // 4.
    EXPECT_EQ(run(engine, "use_script('helper.lua') use_script('helper.lua')"), "");
    EXPECT_EQ(valueOf(engine, "twice(shared)"), 4);

    const std::string missing = assets.path("missing.lua");
    EXPECT_EQ(run(engine, "use_script('missing.lua') after = 1"),
        errorLine("Failed to execute '" + missing + "': cannot open " + missing + ": No such file or directory"));
    EXPECT_EQ(valueOf(engine, "after"), 1);

    // One file fails while it is compiled, the other while it runs. Both end as a log line, and
    // the third statement still sets after to 2.
    const std::string log = run(engine, "use_script('broken.lua') use_script('raises.lua') after = 2");
    EXPECT_NE(log.find("Failed to execute '" + assets.path("broken.lua") + "': " + assets.path("broken.lua") + ":1:"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("raises.lua:1: from helper"), std::string::npos) << log;
    EXPECT_EQ(valueOf(engine, "after"), 2);

    // The first name would lead back to helper.lua itself and is refused all the same, because it
    // climbs out of the folder on the way. shared is still 2 after the loop, which shows that the
    // helper did not run again.
    for (const char* name : { "../scripts/helper.lua", "sub/../../x.lua", "..", "/etc/passwd" }) {
        EXPECT_EQ(run(engine, formatString("use_script('$+')", name)),
            errorLine(formatString(
                "Failed to execute '$+/scripts/$+': the name leaves the scripts folder", envVars.assetsDir, name)))
            << name;
    }
    EXPECT_EQ(valueOf(engine, "shared"), 2);
}

// A script file is read whole before it runs, up to a limit: a larger one is refused unread. As
// with Lua's own loader, a byte-order mark and a first "#" line are skipped, keeping line numbers.
TEST(ScriptEngineBuiltIns, ScriptFilesAreReadUpToALimit)
{
    ScriptAssets assets;
    // This is six bytes over the limit. The text is valid Lua, an assignment followed by one long
    // comment, so running it would have set x.
    assets.write("huge.lua", "x = 1\n" + std::string(ScriptEngine::maxScriptFileBytes, '-'));
    assets.write("marked.lua", "\xEF\xBB\xBF#!/usr/bin/lua\nerror('line two')\n");
    ScriptEngine engine;
    EXPECT_FALSE(engine.execFromFile(assets.path("huge.lua")));
    EXPECT_EQ(engine.pop<std::string>(),
        "cannot read " + assets.path("huge.lua") + ": it is larger than 1024 KiB, the most a script may be");
    EXPECT_EQ(valueOf(engine, "x == nil and 1 or 0"), 1);
    const std::string log = run(engine, "use_script('huge.lua') after = 1");
    EXPECT_NE(log.find("Failed to execute '" + assets.path("huge.lua") + "': cannot read "), std::string::npos) << log;
    EXPECT_FALSE(engine.execFromFile(assets.path("marked.lua")));
    EXPECT_EQ(engine.pop<std::string>(), assets.path("marked.lua") + ":2: line two");
    // An empty name yields the path of the scripts folder itself.
    EXPECT_FALSE(engine.execFromFile(assets.path("")));
    EXPECT_EQ(engine.pop<std::string>(),
        "cannot read " + assets.path("") + ": it is not a regular file (a FIFO, a device or a folder)");
}

TEST(ScriptEngineBuiltIns, ChunkErrorsAreReturnedNotThrown)
{
    ScriptAssets assets;
    assets.write("syntax.lua", "x = = 1\n");
    ScriptEngine engine;
    EXPECT_FALSE(engine.execFromFile(assets.path("syntax.lua")));
    // A backward search from position 0 can match only at the start, so this tests for a prefix
    // and leaves the parser's own wording open.
    EXPECT_EQ(engine.pop<std::string>().rfind(assets.path("syntax.lua") + ":1:", 0), 0u);
    // An error value that is no text is told by its kind, at the top and through use_script alike.
    const struct {
        const char* raised;
        std::string message;
    } errors[] = {
        { "'stop'", "[string \"error('stop')\"]:1: stop" },
        { "42", "42" },
        { "{}", "script: the script raised a table value as its error, not a message" },
        { "", "script: the script raised a nil value as its error, not a message" },
        { "true", "script: the script raised a boolean value as its error, not a message" },
        { "print", "script: the script raised a function value as its error, not a message" },
    };
    // Lua puts a position in front of text errors but not of numbers, so 'stop' gains a chunk name
    // and line while 42 comes back bare. The empty entry calls error() with nothing, which raises
    // nil.
    for (const auto& [raised, message] : errors) {
        EXPECT_FALSE(engine.execFromString(formatString("error($+)", raised)));
        EXPECT_EQ(engine.pop<std::string>(), message) << raised;
    }
    assets.write("table.lua", "error({})\n");
    EXPECT_EQ(run(engine, "use_script('table.lua')"),
        errorLine("Failed to execute '" + assets.path("table.lua")
            + "': the script raised a table value as its error, not a message"));
    // A script that recurses through use_script runs into Lua's own limit, inside protected calls.
    assets.write("self.lua", "depth = (depth or 0) + 1\nuse_script('self.lua')\n");
    CaptureStdout capture;
    // A failure deep in the recursion ends as a log line in the use_script that called it, so the
    // outermost run still succeeds. The exact depth is up to Lua, hence the loose lower bound.
    EXPECT_TRUE(engine.execFromString("use_script('self.lua')"));
    EXPECT_NE(capture.finish().find("Failed to execute"), std::string::npos);
    EXPECT_GT(valueOf(engine, "depth"), 10);
}

// A run ends with the budget it passed as its error, whatever the script does with the error on
// the way out; the next run starts with the whole budget again.
TEST(ScriptEngineBudget, ARunPastItsStepsOrBytesFailsWithTheBudgetAsItsError)
{
    // The second and third cases wrap the first overrun in pcall and then loop on or raise an
    // error of their own; the budget message must still win. The fourth exceeds the memory with a
    // single 64 MiB string, the fifth bit by bit, with up to 100000 distinct strings of more than
    // 1000 bytes each.
    const struct {
        const char* source;
        const char* reason;
    } cases[] = {
        { "while true do end", "script: the script ran past its budget of 10000000 steps" },
        { "pcall(function() while true do end end) while true do end",
            "script: the script ran past its budget of 10000000 steps" },
        { "local ok = pcall(function() while true do end end) error('caught: ' .. tostring(ok))",
            "script: the script ran past its budget of 10000000 steps" },
        { "local s = string.rep('x', 64 << 20)", "script: the script needed more than its budget of 16 MiB of memory" },
        { "local s, t = string.rep('y', 1000), {} for i = 1, 100000 do t[i] = s .. i end",
            "script: the script needed more than its budget of 16 MiB of memory" },
    };
    ScriptEngine engine;
    engine.setBudget({ 10000000, size_t(16) << 20 });
    for (const auto& [source, reason] : cases) {
        EXPECT_FALSE(engine.execFromString(source)) << source;
        EXPECT_EQ(engine.pop<std::string>(), reason) << source;
        // A small script on the same engine must succeed, so neither the spent steps nor the
        // memory of the failed run may weigh on the next one.
        EXPECT_EQ(valueOf(engine, "#string.rep('ab', 1000)"), 2000) << "after " << source;
    }
}

// What bound functions hold and do counts against the run: reserve refuses past the bytes and
// fails the run, charge adds steps, and fail ends the run with its reason.
TEST(ScriptEngineBudget, BoundFunctionsReserveChargeAndFail)
{
    ScriptEngine engine;
    engine.setBudget({ 1000000, size_t(16) << 20 });
    std::vector<bool> reserved;
    engine.addFunc<void, int>(
        "hold", [&](int mebibytes) { reserved.push_back(engine.reserve(size_t(mebibytes) << 20)); });
    engine.addFunc<void, int>("work", [&](int steps) { engine.charge(uint64_t(steps)); });
    engine.addFunc<void, std::string>("refuse", [&](const std::string& reason) { engine.fail(reason); });

    // 4 + 4 MiB fit into 16, another 20 do not. The refusal reaches the C++ side as a false result
    // and the script as an error that names the bound function, and the assignment is never
    // reached.
    EXPECT_FALSE(engine.execFromString("hold(4) hold(4) hold(20) reached = 1"));
    EXPECT_EQ(engine.pop<std::string>(), "script: hold(): the script needed more than its budget of 16 MiB of memory");
    EXPECT_EQ(reserved, (std::vector<bool> { true, true, false }));
    EXPECT_EQ(valueOf(engine, "reached == nil and 1 or 0"), 1);
    // The two granted reservations are handed back here; with 8 MiB still held, the hold(15) below
    // could not fit. The refused 20 MiB are not part of the sum.
    engine.release(size_t(8) << 20);

    // Together these charge 1000001 steps, one past the limit even before the script's own
    // instructions count.
    EXPECT_FALSE(engine.execFromString("work(999999) work(2) reached = 1"));
    EXPECT_EQ(engine.pop<std::string>(), "script: the script ran past its budget of 1000000 steps");
    EXPECT_FALSE(engine.execFromString("refuse('the map is 4 x 4 x 4') reached = 1"));
    EXPECT_EQ(engine.pop<std::string>(), "script: the map is 4 x 4 x 4");
    EXPECT_EQ(valueOf(engine, "reached == nil and 1 or 0"), 1);

    // Both amounts fit, and the counters can be read after the run has finished. They are checked
    // as lower bounds because the script's own steps and memory come on top.
    EXPECT_TRUE(engine.execFromString("hold(15) work(900000)"));
    EXPECT_GE(engine.stepsUsed(), 900000u);
    EXPECT_GE(engine.peakBytes(), size_t(15) << 20);
    engine.release(size_t(15) << 20);

    // A call's copies of its arguments count while it runs and are given back when it returns.
    engine.setBudget({ 100000000, size_t(16) << 20 });
    size_t longest = 0;
    engine.addFunc<void, std::string>(
        "take", [&](const std::string& text) { longest = std::max(longest, text.size()); });
    engine.addFunc<void, std::unordered_map<int, int>>("count", [](const std::unordered_map<int, int>&) {});
    // The string and one copy take 12 MiB, which fits. Fifty copies would come to 300 MiB, so the
    // loop passes only if each is given back. The step budget was raised because building a string
    // is charged by its size, and 6 MiB would not fit into 1000000 steps.
    EXPECT_TRUE(engine.execFromString("local t = string.rep('x', 6 << 20) for i = 1, 50 do take(t) end"));
    EXPECT_EQ(longest, size_t(6) << 20);
    EXPECT_GE(engine.peakBytes(), size_t(12) << 20);
    // Beside what the script holds, a copy that does not fit fails the run, naming the call.
    const struct {
        const char* source;
        const char* reason;
    } copies[] = {
        { "local t = string.rep('x', 6 << 20) collectgarbage() hold(4) take(t) reached = 1",
            "script: take(): the script needed more than its budget of 16 MiB of memory" },
        { "local t = {} for i = 1, 300000 do t[i] = i end count(t) reached = 1",
            "script: count(): the script needed more than its budget of 16 MiB of memory" },
    };
    // In the first case 6 MiB of string, 4 reserved and 6 of copy already use up all 16, with
    // nothing left for the Lua state itself.
    for (const auto& [source, reason] : copies) {
        // Uncollected garbage still counts as memory, so what the previous run left is cleared
        // before the next case.
        EXPECT_TRUE(engine.execFromString("collectgarbage()"));
        CaptureStdout quiet;
        const bool ran = engine.execFromString(source);
        const std::string log = quiet.finish();
        EXPECT_FALSE(ran) << source;
        EXPECT_EQ(engine.pop<std::string>(), reason) << source;
        EXPECT_EQ(log, "") << "a copy past the budget is no argument of the wrong type";
        EXPECT_EQ(valueOf(engine, "reached == nil and 1 or 0"), 1);
    }
}

// Work done inside single instructions takes few steps: comparing two long strings that differ
// only at their ends, or passing a great many arguments. The CPU time a run may take ends it.
TEST(ScriptEngineBudget, LongWorkInSingleInstructionsEndsWithTheCpuTimeBudget)
{
    // The first loop never breaks: the strings differ in their last byte, so they are unequal, and
    // a sorts before b. In the second, a single call passes 200000 arguments.
    const char* const sources[] = {
        "local a = string.rep('x', 4 << 20) .. 'a' local b = string.rep('x', 4 << 20) .. 'b' "
        "while true do if a == b or a > b then break end end",
        "local t = {} for i = 1, 200000 do t[i] = i end local function f(...) return select('#', ...) end "
        "while true do f(table.unpack(t)) end",
    };
    for (const char* const source : sources) {
        SCOPED_TRACE(source);
        ScriptEngine engine;
        // The third value is the CPU time in milliseconds. With 1 << 40 steps and 64 MiB, the
        // other two limits are far out of reach, so the time has to end the run.
        engine.setBudget({ uint64_t(1) << 40, size_t(64) << 20, 200 });
        EXPECT_FALSE(engine.execFromString(source));
        EXPECT_EQ(engine.pop<std::string>(), "script: the script ran past its budget of 200 ms of CPU time");
    }
}

// A run that has failed stays failed: pcall and xpcall hand its error on, so no script code runs
// after its budget is spent or a bound function failed it.
TEST(ScriptEngineBudget, AFailedRunCannotBeCaught)
{
    // Each loop would start over if pcall or xpcall handed control back to the script. The second
    // case also has a message handler that loops, so the handler must not keep the run alive
    // either.
    const struct {
        const char* source;
        const char* reason;
    } cases[] = {
        { "while true do pcall(function() while true do end end) end",
            "script: the script ran past its budget of 1000000 steps" },
        { "while true do xpcall(function() while true do end end, function() while true do end end) end",
            "script: the script ran past its budget of 1000000 steps" },
        { "while true do pcall(string.rep, 'x', 64 << 20) end",
            "script: the script needed more than its budget of 16 MiB of memory" },
        { "while true do pcall(refuse, 'the map is 4 x 4 x 4') end", "script: the map is 4 x 4 x 4" },
    };
    ScriptEngine engine;
    engine.setBudget({ 1000000, size_t(16) << 20 });
    engine.addFunc<void, std::string>("refuse", [&](const std::string& reason) { engine.fail(reason); });
    for (const auto& [source, reason] : cases) {
        EXPECT_FALSE(engine.execFromString(source)) << source;
        EXPECT_EQ(engine.pop<std::string>(), reason) << source;
        EXPECT_EQ(valueOf(engine, "#string.rep('ab', 1000)"), 2000) << "after " << source;
    }
}

// A finalizer would run with the hook off, or at the close after the run: setmetatable refuses a
// metatable with __gc, and one added later is never called, not even when the state closes.
TEST(ScriptEngineSandbox, ScriptsCannotSetFinalizers)
{
    auto engine = std::make_unique<ScriptEngine>();
    EXPECT_FALSE(engine->execFromString("setmetatable({}, { __gc = function() while true do end end })"));
    EXPECT_NE(engine->pop<std::string>().find("a script cannot set a finalizer (__gc)"), std::string::npos);
    // Both objects share mt, and __gc is added after setmetatable has accepted it. The two
    // collections would run the finalizer for the dropped object t, while kept stays alive until
    // the state closes.
    EXPECT_TRUE(engine->execFromString("local mt = {} kept = setmetatable({}, mt) local t = setmetatable({}, mt)\n"
                                       "mt.__gc = function() finalized = 1 local s = {} while true do s[#s + 1] = "
                                       "string.rep('x', 1 << 20) end end\n"
                                       "t = nil collectgarbage() collectgarbage()"));
    EXPECT_EQ(valueOf(*engine, "finalized == nil and 1 or 0"), 1);
    engine.reset(); // would spin or take the memory in the finalizer of 'kept'
}

// Library functions that loop or copy in C, where no instruction is counted, charge their work:
// each of these ends with the step budget instead of running for minutes or hours.
TEST(ScriptEngineBudget, WorkInsideLibraryFunctionsIsCharged)
{
    // 4 << 20 bytes alone cost more than 1000000 steps, while 1 << 19 fit, so there the repeated
    // upper calls use up the budget. Twenty repeated items before an absent b make the matcher try
    // a huge number of splits, and 3000 open brackets make %b scan to the end from each start,
    // about 4.5 million characters in all. A __len close to math.maxinteger makes insert and
    // remove shift a range that would take practically forever.
    const char* const sources[] = {
        "local s = string.rep('x', 4 << 20)",
        "local s = string.rep('x', 1 << 19) while true do local u = s:upper() end",
        "string.find(string.rep('a', 40), string.rep('a*', 20) .. 'b')",
        "string.match(string.rep('a', 40), string.rep('a-', 20) .. 'b')",
        "string.gsub(string.rep('a', 40), string.rep('a?', 20) .. 'b', '')",
        "for _ in string.gmatch(string.rep('(', 3000), '%b()') do end",
        "string.find(string.rep('a', 2000), '(a-)%1b')",
        "table.insert(setmetatable({}, { __len = function() return math.maxinteger - 1 end }), 1, 0)",
        "table.remove(setmetatable({}, { __len = function() return math.maxinteger - 1 end }), 1)",
        "table.move({}, 1, math.maxinteger - 1, 2)",
        "local t = {} for i = 1, 100000 do t[i] = i end while true do table.unpack(t) end",
        "local s = string.rep('x', 100000) while true do s:byte(1, -1) end",
        "local t = {} for i = 1, 20000 do t[i] = {} end while true do collectgarbage() end",
    };
    ScriptEngine engine;
    engine.setBudget({ 1000000, size_t(16) << 20 });
    for (const char* source : sources) {
        EXPECT_FALSE(engine.execFromString(source)) << source;
        EXPECT_EQ(engine.pop<std::string>(), "script: the script ran past its budget of 1000000 steps") << source;
    }
    // An empty result comes back at once however many times it repeats.
    EXPECT_EQ(valueOf(engine, "#string.rep('', math.maxinteger) + #string.rep('', math.maxinteger, '')"), 0);
    // The table functions still do what the library's do.
    EXPECT_EQ(
        run(engine,
            "local t = { 1, 2, 3 } table.insert(t, 4) table.insert(t, 1, 0) assert(table.concat(t) == '01234')\n"
            "assert(table.remove(t, 1) == 0 and table.remove(t) == 4 and table.concat(t) == '123')\n"
            "assert(table.concat(table.move(t, 1, 3, 2)) == '1123' and table.concat(table.move(t, 2, 4, 1)) == "
            "'1233')\n"
            "assert(not pcall(table.insert, t, 7, 1) and not pcall(table.insert, t) and table.remove({}) == nil)\n"
            "assert(select('#', table.unpack({ 1, 2, 3 })) == 3 and select(2, table.unpack(t, 2, 3)) == 3)\n"
            "assert(select('#', table.unpack({}, 3, 1)) == 0 and not pcall(table.unpack, {}, 1, 1e8))\n"
            "assert(select('#', ('hello'):byte(-3, 10)) == 3 and ('hello'):byte() == 104)"),
        "");
}

// A run may log a few dozen lines, each charged a step per byte; the rest are counted in one line
// at its end. What print and debug show is cut short.
TEST(ScriptEngineSandbox, ARunLogsAFewDozenLinesThenACount)
{
    const ScopedDebugLines debugLines;
    ScriptEngine engine;
    CaptureStdout capture;
    EXPECT_TRUE(engine.execFromString("for i = 1, 1000 do get_side_name(99) end print(string.rep('x', 1000))"));
    std::string log = maskLogTimes(capture.finish());
    EXPECT_EQ(countOccurrences(log, "[ERROR] get_side_name() called with invalid side number '99'."),
        size_t(ScriptEngine::maxLogLinesPerRun))
        << log;
    EXPECT_NE(log.find("[WARN] Left out 969 more log lines of the script 'script'.\n"), std::string::npos) << log;

    CaptureStdout printed;
    // The cut comes after 256 bytes, counted before escaping: the a, the tab between the values
    // and 254 times y. Of 1002 bytes that leaves 746.
    EXPECT_TRUE(engine.execFromString("print('a', string.rep('y', 1000))"));
    log = maskLogTimes(printed.finish());
    EXPECT_EQ(
        log, "[Quarrytide] [TIME] [DEBUG] [Design script] a\\x09" + std::string(254, 'y') + "... (746 more bytes)\n");

    engine.setBudget({ 1000000, size_t(16) << 20 });
    CaptureStdout flooded;
    // The loop is endless, yet the log stays below 16 KiB, and the line with the count is written
    // even though the run fails.
    EXPECT_FALSE(engine.execFromString("while true do get_side_name(99) end"));
    EXPECT_EQ(engine.pop<std::string>(), "script: the script ran past its budget of 1000000 steps");
    log = flooded.finish();
    EXPECT_LT(log.size(), size_t(16) << 10) << log;
    EXPECT_NE(log.find("more log lines of the script 'script'."), std::string::npos) << log;
}

namespace {
// What a Lua expression gives, as text: its values joined by "|", or "error: " and the message.
constexpr const char* showResults = "local r = table.pack(pcall(function() return $ end))\n"
                                    "for i = 1, r.n do r[i] = tostring(r[i]) end\n"
                                    "return table.concat(r, '|', 1, r.n)";

std::string expressionChunk(const std::string& expression)
{
    // The placeholder is looked up before the expression goes in, so a $ inside a pattern such as
    // 'c$' is left alone. table.pack keeps the count in n, so nil results are not lost, and
    // tostring is needed because table.concat refuses nil and booleans. Finding 'o w' in 'hello
    // world' gives true|5|7; an error gives false and its message.
    std::string chunk = showResults;
    chunk.replace(chunk.find('$'), 1, expression);
    return chunk;
}

// The same expression in a plain Lua state with the standard libraries.
std::string libraryResult(const std::string& expression)
{
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    const std::string chunk = expressionChunk(expression);
    std::string result = "(did not run)";
    // The chunk text doubles as the chunk name, as it does in the engine, so that positions in
    // error messages match.
    if (luaL_loadbuffer(state, chunk.data(), chunk.size(), chunk.c_str()) == LUA_OK
        && lua_pcall(state, 0, 1, 0) == LUA_OK)
        result = lua_tostring(state, -1);
    // result already holds a copy of the text; the pointer from lua_tostring is not valid once the
    // state is closed.
    lua_close(state);
    return result;
}

std::string engineResult(ScriptEngine& engine, const std::string& expression)
{
    // The message after the marker makes this differ from the library's plain "(did not run)", so
    // a chunk that fails on both sides cannot pass as agreement.
    if (!engine.execFromString(expressionChunk(expression)))
        return "(did not run) " + engine.pop<std::string>();
    return engine.pop<std::string>();
}
} // namespace

// The counting pattern functions mean what the library's own do: results, captures, empty
// matches, anchors and the errors of malformed patterns alike.
TEST(ScriptEnginePatterns, FindMatchGmatchAndGsubAnswerAsTheLibraryDoes)
{
    // This is a function literal that is called by appending its arguments. It flattens a gmatch
    // loop into text: 'k1=v1, k2=v2' with two captures gives k1,v1;k2,v2, and a pattern without a
    // second capture shows nil for b.
    const std::string collect = "(function(s, p) local t = {} for a, b in string.gmatch(s, p) do "
                                "t[#t + 1] = tostring(a) .. ',' .. tostring(b) end return table.concat(t, ';') end)";
    // No expected answers are written down, since the linked Lua library supplies them. The list
    // leans on the edges: start positions beyond either end, empty matches, patterns that break
    // off early, 33 captures, 250 optional items in a row, numbers in place of strings, and gsub
    // replacements that are tables, functions or of a type it refuses.
    const std::vector<std::string> expressions = {
        "string.find('hello world', 'o w')",
        "string.find('hello', 'l+')",
        "string.find('hello', '()ll()')",
        "string.find('hello', 'l', -2)",
        "string.find('hello', 'l', -100)",
        "string.find('hello', '', 10)",
        "string.find('hello', '', 6)",
        "string.find('a.b', '.', 1, true)",
        "string.find('a.b', '%.')",
        "string.find('a+b', '+', 1, true)",
        "string.find('abc', '^b')",
        "string.find('abc', 'c$')",
        "string.find('a$c', '$c')",
        "string.find('', '')",
        "string.find('a\\0b', '\\0b')",
        "string.find('abc', '%')",
        "string.find('abc', '[a')",
        "string.find('abc', '[]')",
        "string.find('abc', '(()')",
        "string.find('abc', '%1')",
        "string.find('abc', '(a)%2')",
        "string.find('abc', '%f')",
        "string.find('abc', '%bx')",
        "string.find('abc', ')')",
        "string.find('abc', '(a%1)')",
        "string.match('key = value', '(%w+)%s*=%s*(%w+)')",
        "string.match('  trim me  ', '^%s*(.-)%s*$')",
        "string.match('THE (quick) fox', '%((%a+)%)')",
        "string.match('f(a(b)c)d', '%b()')",
        "string.match('THE (quick) fox', '%f[%a]%a+', 5)",
        "string.match('hello', '(h)(e)(l)(l)(o)')",
        "string.match('aaa', '(a)%1')",
        "string.match('abab', '^(ab)%1$')",
        "string.match('x = 1', '[^%s=]+')",
        "string.match('a]b', '[]]')",
        "string.match('a-b', '[a%-]+')",
        "string.match('a-z', '[%a-]+')",
        "string.match('hello World', '[^%l]')",
        "string.match('ABC def', '%u+')",
        "string.match('12abz', '%x+')",
        "string.match('a b\\tc!', '%g+%s+%g+%s+(%p?%w%p)')",
        "string.match('x\\1y', '%c')",
        "string.match('xyz', '[x-z]+$')",
        "string.match('a^b', '^a%^')",
        "string.match('bluePlanks', '^(%a+)Planks$')",
        "string.match('hello', '()')",
        "string.match('hello', 'l*()', 3)",
        "string.match('aaab', 'a-b')",
        "string.match('aaab', 'a?a?a?a?b')",
        "string.match('', '.*')",
        "string.match('THE END', '%f[%z%s]')",
        "string.match(string.rep('(', 40), string.rep('(%()', 33))",
        "string.match(string.rep('a', 300), string.rep('a?', 250))",
        "string.match(12345, 3)",
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello world', '(%w+)', '<%1>')",
        "string.gsub('hello world', '(%w+) (%w+)', '%2 %1')",
        "string.gsub('hello', '', '-')",
        "string.gsub('abc', '%w*', 'x')",
        "string.gsub('abc def', '%w*', 'x')",
        "string.gsub('hello world', '%w+', { hello = 'HI' })",
        "string.gsub('hello world', '%w+', function(w) return #w end)",
        "string.gsub('hello world', '%w+', function(w) return w == 'world' and false or nil end)",
        "string.gsub('abc', 'b', '%%')",
        "string.gsub('abc', 'b', '%0%0')",
        "string.gsub('abc', 'b', '%2')",
        "string.gsub('abc', 'b', '%')",
        "string.gsub('abc', 'b', '%x')",
        "string.gsub('abc', '.', 'x', 2)",
        "string.gsub('abc', '.', 'x', -1)",
        "string.gsub('abc', '^.', 'x')",
        "string.gsub('abc', '()', '%1')",
        "string.gsub('abc', 'b', 7)",
        "string.gsub('abc', 'b', false)",
        "string.gsub('hello', 'l', { l = true })",
        "string.gsub('hello', 'l', function() return {} end)",
        "('x'):rep(3):gsub('x', 'yz')",
        collect + "('one two three', '%a+')",
        collect + "('k1=v1, k2=v2', '(%w+)=(%w+)')",
        collect + "('abc', '')",
        collect + "('abc', '%w*')",
        collect + "('aaa', 'a-')",
        collect + "('^a^b', '^.')",
        collect + "('hello', '()l')",
        collect + "('a,b,,c', '([^,]*)')",
    };
    ScriptEngine engine;
    for (const std::string& expression : expressions)
        EXPECT_EQ(engineResult(engine, expression), libraryResult(expression)) << expression;
}

// print writes nothing of its own: its values become one escaped debug line of the log.
TEST(ScriptEngineSandbox, PrintIsADebugLineOfTheLog)
{
    const ScopedDebugLines debugLines;
    ScriptEngine engine;
    CaptureStdout capture;
    // The last value carries an escape character and a line break. Written raw, they would reach
    // the terminal and split the entry, so the log must hold no escape byte and just the one
    // newline that ends the line.
    EXPECT_TRUE(engine.execFromString("print('a', 1, nil, true, 'x\\27[31m\\nred')"));
    const std::string log = maskLogTimes(capture.finish());
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("[DEBUG] [Design script] a"), std::string::npos) << log;
    EXPECT_NE(log.find("true"), std::string::npos) << log;
}

} // namespace quarrytide
