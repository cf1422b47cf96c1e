// An operator may replace any asset: a design script that would hang the start, take the memory or
// flood the log, put in place of one of the generated tree's scripts, ends the shipped server's
// start with its reason, and the log stays small.

#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "GeneratedTree.h"
#include "app/LaunchedProgram.h"
#include "foundation/Utilities.h"
#include "support/HangGuard.h"
#include "support/LogLines.h"

namespace quarrytide {

namespace {
// The generated tree sits in <temp>/assets, so the server run in <temp> finds it by default.
class HostileDesignScripts : public GeneratedTree { };

const std::string scriptPath = "assets/blocksprites/conveyorBelt/conveyorBeltDesign.lua";
const std::string stepsReason = ": the script ran past its budget of 100000000 steps";
const std::string finalizerReason = ":1: bad argument #2 to 'setmetatable' (a script cannot set a finalizer (__gc))";
} // namespace

TEST_F(HostileDesignScripts, EndTheServerStartWithTheirReasonAndASmallLog)
{
    ASSERT_EQ(*error, "");
    const struct {
        const char* script;
        std::string reason;
    } cases[] = {
        { "while true do pcall(function() while true do end end) end", stepsReason },
        { "setmetatable({}, { __gc = function() while true do end end })", finalizerReason },
        { "setmetatable({}, { __gc = function() local t = {} while true do t[#t + 1] = {} end end })",
            finalizerReason },
        { "while true do string.rep('', math.maxinteger) end", stepsReason },
        { "string.find(string.rep('a', 40), string.rep('a*', 20) .. 'b')", stepsReason },
        { "while true do get_side_name(99) end", stepsReason },
        { "while true do print(string.rep('x', 1 << 20)) end", stepsReason },
        { "local s = vsp_new(16, 16, 16) local i = 0 while true do i = i + 1 vsp_dump(s, 'd' .. i) end", stepsReason },
    };
    const std::filesystem::path directory = root().parent_path();
    for (const auto& [script, reason] : cases) {
        SCOPED_TRACE(script);
        writeWholeFile(directory / scriptPath, script);
        LaunchedProgram server(QUARRYTIDE_SERVER_PATH, { "--init" }, directory,
            { { "QUARRYTIDE_ASSETS_DIR", std::nullopt }, { "QUARRYTIDE_DUMP_TERRAIN_NOISE", std::nullopt } });
        const ProgramResult result = server.waitForExit(std::chrono::seconds(hangGuard));
        EXPECT_EQ(result.signal, SIGABRT) << result.output.substr(0, 4096);
        const std::string log = readWholeFile(directory / "quarrytide-server.log");
        EXPECT_NE(log.find("[CRASH] Failed to execute design script: " + scriptPath + reason), std::string::npos)
            << log.substr(0, 8192);
        EXPECT_LT(log.size(), size_t(1) << 20);
        EXPECT_LT(result.output.size(), size_t(1) << 20);
        EXPECT_LE(countOccurrences(log, "get_side_name() called with invalid side number"), 32u);
        // A run writes a few dozen dumps at most.
        size_t dumps = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator entry(directory / "dumps/from-design/conveyorBelt", error);
             !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
            ++dumps;
        EXPECT_LE(dumps, 32u);
    }
}

} // namespace quarrytide
