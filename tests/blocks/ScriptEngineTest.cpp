#include "blocks/ScriptEngine.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Utilities.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
// Runs source in the engine and returns what it logged, times masked; the chunk must run.
std::string run(ScriptEngine& engine, const std::string& source)
{
    CaptureStdout capture;
    const bool ran = engine.execFromString(source);
    const std::string log = maskLogTimes(capture.finish());
    EXPECT_TRUE(ran) << source << ": " << engine.pop<std::string>();
    return log;
}

std::string errorLine(const std::string& message) { return "[Quarrytide] [TIME] [ERROR] " + message + "\n"; }

// The integer a one-value chunk returns.
int valueOf(ScriptEngine& engine, const std::string& expression)
{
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
    for (const char* absent :
        { "io", "os", "package", "require", "dofile", "loadfile", "load", "coroutine", "utf8", "debug", "loadstring" })
        EXPECT_EQ(valueOf(engine, std::string(absent) + " == nil and 1 or 0"), 1) << absent;
    EXPECT_EQ(valueOf(engine, "#table.concat({ string.rep('a', 3), math.floor(2.5) })"), 4);
    EXPECT_EQ(valueOf(engine, "select('#', pcall(error, 'x'))"), 2);
}

TEST(ScriptEngineSandbox, PrecompiledChunksAreRefusedFromFilesAndUseScript)
{
    ScriptAssets assets;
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
    auto first = std::make_shared<int>(1);
    engine.addFunc<int>("which", [first] { return *first; });
    run(engine, "kept = which");
    EXPECT_EQ(first.use_count(), 2);
    engine.addFunc<int>("which", [] { return 2; });
    EXPECT_EQ(first.use_count(), 1);
    engine.addFunc<int, int>("throws", [](int code) -> int {
        if (code == 1)
            throw std::runtime_error("out of room");
        throw 7;
    });

    EXPECT_EQ(run(engine, "local a, b, c = triple(4) assert(a == 4 and b == 5 and c == 6)"), "");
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

    EXPECT_EQ(run(engine, "use_script('helper.lua') use_script('helper.lua')"), "");
    EXPECT_EQ(valueOf(engine, "twice(shared)"), 4);

    const std::string missing = assets.path("missing.lua");
    EXPECT_EQ(run(engine, "use_script('missing.lua') after = 1"),
        errorLine("Failed to execute '" + missing + "': cannot open " + missing + ": No such file or directory"));
    EXPECT_EQ(valueOf(engine, "after"), 1);

    const std::string log = run(engine, "use_script('broken.lua') use_script('raises.lua') after = 2");
    EXPECT_NE(log.find("Failed to execute '" + assets.path("broken.lua") + "': " + assets.path("broken.lua") + ":1:"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("raises.lua:1: from helper"), std::string::npos) << log;
    EXPECT_EQ(valueOf(engine, "after"), 2);

    for (const char* name : { "../scripts/helper.lua", "sub/../../x.lua", "..", "/etc/passwd" }) {
        EXPECT_EQ(run(engine, formatString("use_script('$+')", name)),
            errorLine(formatString(
                "Failed to execute '$+/scripts/$+': the name leaves the scripts folder", envVars.assetsDir, name)))
            << name;
    }
    EXPECT_EQ(valueOf(engine, "shared"), 2);
}

TEST(ScriptEngineBuiltIns, ChunkErrorsAreReturnedNotThrown)
{
    ScriptAssets assets;
    assets.write("syntax.lua", "x = = 1\n");
    ScriptEngine engine;
    EXPECT_FALSE(engine.execFromFile(assets.path("syntax.lua")));
    EXPECT_EQ(engine.pop<std::string>().rfind(assets.path("syntax.lua") + ":1:", 0), 0u);
    EXPECT_FALSE(engine.execFromString("error('stop')"));
    EXPECT_NE(engine.pop<std::string>().find("stop"), std::string::npos);
    // A script that recurses through use_script runs into Lua's own limit, inside protected calls.
    assets.write("self.lua", "depth = (depth or 0) + 1\nuse_script('self.lua')\n");
    CaptureStdout capture;
    EXPECT_TRUE(engine.execFromString("use_script('self.lua')"));
    EXPECT_NE(capture.finish().find("Failed to execute"), std::string::npos);
    EXPECT_GT(valueOf(engine, "depth"), 10);
}

// A run ends with the budget it passed as its error, whatever the script does with the error on
// the way out; the next run starts with the whole budget again.
TEST(ScriptEngineBudget, ARunPastItsStepsOrBytesFailsWithTheBudgetAsItsError)
{
    const struct {
        const char* source;
        const char* reason;
    } cases[] = {
        { "while true do end", "script: the script ran past its budget of 1000000 steps" },
        { "pcall(function() while true do end end) while true do end",
            "script: the script ran past its budget of 1000000 steps" },
        { "local ok = pcall(function() while true do end end) error('caught: ' .. tostring(ok))",
            "script: the script ran past its budget of 1000000 steps" },
        { "local s = string.rep('x', 64 << 20)", "script: the script needed more than its budget of 16 MiB of memory" },
        { "local t = {} for i = 1, 100000 do t[i] = string.rep('y', 1000) .. i end",
            "script: the script needed more than its budget of 16 MiB of memory" },
    };
    ScriptEngine engine;
    engine.setBudget({ 1000000, size_t(16) << 20 });
    for (const auto& [source, reason] : cases) {
        EXPECT_FALSE(engine.execFromString(source)) << source;
        EXPECT_EQ(engine.pop<std::string>(), reason) << source;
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

    EXPECT_FALSE(engine.execFromString("hold(4) hold(4) hold(20) reached = 1"));
    EXPECT_EQ(engine.pop<std::string>(), "script: the script needed more than its budget of 16 MiB of memory");
    EXPECT_EQ(reserved, (std::vector<bool> { true, true, false }));
    EXPECT_EQ(valueOf(engine, "reached == nil and 1 or 0"), 1);
    engine.release(size_t(8) << 20);

    EXPECT_FALSE(engine.execFromString("work(999999) work(2) reached = 1"));
    EXPECT_EQ(engine.pop<std::string>(), "script: the script ran past its budget of 1000000 steps");
    EXPECT_FALSE(engine.execFromString("refuse('the map is 4 x 4 x 4') reached = 1"));
    EXPECT_EQ(engine.pop<std::string>(), "script: the map is 4 x 4 x 4");
    EXPECT_EQ(valueOf(engine, "reached == nil and 1 or 0"), 1);

    EXPECT_TRUE(engine.execFromString("hold(15) work(900000)"));
    EXPECT_GE(engine.stepsUsed(), 900000u);
    EXPECT_GE(engine.peakBytes(), size_t(15) << 20);
}

// print writes nothing of its own: its values become one escaped debug line of the log.
TEST(ScriptEngineSandbox, PrintIsADebugLineOfTheLog)
{
    ScriptEngine engine;
    CaptureStdout capture;
    EXPECT_TRUE(engine.execFromString("print('a', 1, nil, true, 'x\\27[31m\\nred')"));
    const std::string log = maskLogTimes(capture.finish());
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("[DEBUG] [Design script] a"), std::string::npos) << log;
    EXPECT_NE(log.find("true"), std::string::npos) << log;
}

} // namespace quarrytide
