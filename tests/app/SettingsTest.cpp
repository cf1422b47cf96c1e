/*
 * Runs the settings reader and writer against real files and checks three things: the values read,
 * the exact text written back, and the lines logged. Most tests go through the fixture's load(),
 * which puts a file in place, lets init() read it and write it out again, and returns the log of
 * that call; saved() then gives the bytes on disk. The tests after the fixture's ones call set(),
 * setTyped() and the range functions on a Settings object directly, with sessionType filled in by
 * hand, and use no file. The session type decides both the file's name and which keys are known,
 * so the same line can be applied in one test and refused in another.
 */
#include "app/Settings.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/QuarrytideSession.h"
#include "foundation/Format.h"
#include "support/CaptureStdout.h"
#include "support/DebugLines.h"
#include "support/LogLines.h"
#include "support/ResidentMemory.h"
#include "support/ResultText.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
// The raw string opens with a newline, which gives the blank line between the file's title and its
// first block. Every session type writes these two keys first.
const std::string viewDistanceBlocks = R"(
# Horizontal viewing distance.
#
# The horizontal viewing distance, in chunks.
horizontalViewDistance=16

# Vertical viewing distance.
#
# The vertical viewing distance, in chunks.
verticalViewDistance=16
)";

// One comment line in here is a hash followed by a single space. That space is part of the
// expected bytes, so an editor that strips trailing blanks would make the comparisons of whole
// files fail.
const std::string commonTailBlocks = R"(
# Number of threads in the async pool.
#
# Async threads perform work such as loading and generating chunks.
# However, too many async threads can cause unnecessary load on the CPU and slow down the game.
# 
# You can set this to 'auto' to make the game automatically decide this number based on your hardware.
# It is recommended that you leave this as 'auto' unless you have some special requirements.
numAsyncThreads=auto

# Dev mode.
#
# Enables some developer features useful for debugging and/or cheating.
devMode=off
)";

// Built from the two strings above, so it has to stay below them: constants at namespace scope in
// one source file are initialised in the order they are written. The key bindings are a single
// setting spread over many lines; each entry but the last ends in a backslash, which joins the
// next line to it.
const std::string clientDefaults = "# Quarrytide client configuration file.\n" + viewDistanceBlocks + R"(
# Field of view.
#
# The vertical field of view, in degrees.
fov=70

# Camera sensitivity.
#
# Controls how fast the camera moves when the mouse is moved.
cameraSensitivity=10

# God ray samples.
#
# Higher values produce higher-quality god rays, but can hurt performance.
godRaySamples=40

# Game resolution.
#
# The resolution of the game, as % of the screen size.
framebufferResolution=100

# Particle effects.
#
# Controls whether particle effects such as flames are on or off.
particleEffects=on

# Anti-aliasing (FXAA).
#
# Controls whether anti-aliasing via FXAA should be enabled.
fxaa=on

# Ambient occlusion.
#
# Controls whether ray-based ambient occlusion should be enabled.
ambientOcclusion=on

# Shadows.
#
# Controls whether shadows are enabled.
shadows=on

# Master volume.
masterVolume=100

# Temperature scale.
#
# Controls which units to use when showing temperatures.
preferredTemperatureScale=C
)" + commonTailBlocks
    + R"(
# Validation layers.
#
# Whether Vulkan validation layers should be enabled.
validationLayers=off

# The map of key bindings.
#
# Specifies which action verb is mapped to which SDL scancode.
keyBindings=\
    forward:26;\
    backwards:22;\
    left:4;\
    right:7;\
    jump:44;\
    crouch:224;\
    sprint:225;\
    inventory:8;\
    dropItem:20;\
    thirdPerson:62;\
    playerList:43;\
    chat:23;\
    map:16;\
    debugOverlay:60;\
    gpuDebugMode:66;
)";

// The two switches of the server are written as yes and no, while those of the client and devMode
// use on and off. The reader accepts only the pair that belongs to the key.
const std::string serverDefaults = "# Quarrytide server configuration file.\n" + viewDistanceBlocks + R"(
# Allow registration requests.
#
# Whether or not new users should be able to request accounts.
allowRegisterRequests=no

# Auto-approve registration requests.
#
# Whether or not new account requests should be immediately accepted without admin approval.
autoApproveRegisterRequests=no

# Server motto.
#
# The motto displayed to users who ping the server, e.g. on the multiplayer screen.
# Maximum 32 characters.
motto=A Quarrytide server!

# The port number on which the server should listen.
serverPort=14201

# Greeting time limit.
#
# How long, in seconds, a connecting client may take to send its greeting and its request,
# and the longest its login waits for its turn while many others connect.
greetingTimeLimit=5
)" + commonTailBlocks;

// Holds just the four keys that all session types share: the two view distances, numAsyncThreads
// and devMode.
const std::string devtoolDefaults
    = "# Quarrytide devtool configuration file.\n" + viewDistanceBlocks + commonTailBlocks;

// Stands between the session's own settings and the lines kept for other sessions or versions. It
// is written only when there is something to keep, which is why none of the default texts contain
// it.
const std::string retainedNote
    = "\n# The following settings were found in this file but not recognised by the most recently\n"
      "# ran version of the game. They are kept in case they are used by another version.\n"
      "# You can remove them if they aren't necessary anymore.\n";

// Each test runs in its own working directory and collects what the log printed.
class SettingsFile : public testing::Test {
protected:
    // Must be declared before inDir, which is initialised from its path. Members are destroyed in
    // reverse order, so inDir goes first and the directory outlives it.
    TempDir dir;
    ScopedWorkingDirectory inDir { dir.path() };

    // A relative name, so it means the file in the working directory that inDir has set.
    std::string fileName(const std::string& type) const { return "quarrytide-" + type + ".conf"; }

    // Writes the file (unless content is empty), reads it into values, and returns the log.
    std::string load(Settings& values, const std::string& type, const std::string& content)
    {
        // Empty content writes nothing and leaves whatever is there. Tests use this for a missing
        // file, for a file they prepared in a special way, and to let a second Settings object
        // read what the first one wrote.
        if (!content.empty())
            writeWholeFile(fileName(type), content);
        // The capture starts after the file is in place and ends when init() returns, so the log
        // holds the output of reading and of the write that follows, and nothing from the test's
        // own preparation.
        CaptureStdout capture;
        values.init(type);
        return capture.finish();
    }

    std::string saved(const std::string& type) const { return readWholeFile(dir / fileName(type)); }
};
} // namespace

TEST_F(SettingsFile, MissingFileGivesDefaultsAndWritesEveryKeyOfTheSession)
{
    // Each type has a file name of its own, so the three rounds share a directory without one
    // reading another's file.
    const std::pair<std::string, const std::string*> sessions[] = {
        { "client", &clientDefaults },
        { "server", &serverDefaults },
        { "devtool", &devtoolDefaults },
    };
    for (const auto& [type, expected] : sessions) {
        Settings values;
        const std::string log = load(values, type, "");
        EXPECT_EQ(countOccurrences(log, "[ERROR]"), 0u) << log;
        EXPECT_NE(
            log.find("[INFO] No settings file yet; creating quarrytide-" + type + ".conf with the default settings.\n"),
            std::string::npos)
            << log;
        // Compares the whole file, so the order of the keys, their comments and the blank lines
        // are checked along with the values. A new setting or a reworded comment needs the texts
        // at the top changed too.
        EXPECT_EQ(saved(type), *expected) << type;
    }
}

TEST_F(SettingsFile, AFileThatExistsButCannotBeReadIsAnErrorWithTheReason)
{
    // A link to itself: there, but no open gets through it, even as root.
    std::filesystem::create_symlink(fileName("client"), fileName("client"));
    Settings values;
    // The empty content keeps load() from writing through the link, which would fail in the same
    // way as the read.
    const std::string log = load(values, "client", "");
    EXPECT_NE(log.find("[ERROR] Could not read the settings file quarrytide-client.conf: Too many levels of symbolic "
                       "links\n"),
        std::string::npos)
        << log;
    // A file that cannot be opened must not be taken for a missing one: the message about a first
    // start would hide the real reason.
    EXPECT_EQ(log.find("creating"), std::string::npos) << log;
}

TEST_F(SettingsFile, ValuesAreReadAndWrittenBack)
{
    // Needed for the [DEBUG] line looked for below, which tells of each value as it is set.
    const ScopedDebugLines debugLines;
    Settings values;
    // Covers every kind of value in one file: numbers, a switch, the temperature letter, the
    // thread count and the key bindings. The two fov lines show that reading does not stop at the
    // first match.
    const std::string log = load(values, "client",
        "# a hand-written comment\n"
        "\n"
        "fov=90\n"
        "horizontalViewDistance=-3\n"
        "masterVolume=500\n"
        "fxaa=off\n"
        "preferredTemperatureScale=F\n"
        "numAsyncThreads=6\n"
        "validationLayers=on\n"
        "keyBindings=jump:26;flyUp:70;\n"
        "fov=95\n"); // a later line wins
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    // The first fov line was applied and logged before the later one replaced it.
    EXPECT_NE(log.find("[DEBUG] Setting key `fov` to value `90`"), std::string::npos);
    EXPECT_EQ(values.fov, 95);
    EXPECT_EQ(values.horizontalViewDistance, -3); // no range test
    EXPECT_EQ(values.masterVolume, 500);
    EXPECT_FALSE(values.fxaa);
    EXPECT_EQ(values.preferredTemperatureScale, TemperatureScale::Fahrenheit);
    EXPECT_EQ(values.numAsyncThreads, 6);
    EXPECT_TRUE(values.validationLayers);
    // A keyBindings line replaces the whole map instead of adding to the defaults: the file names
    // only jump and flyUp, so forward has no key any more.
    EXPECT_EQ(values.keyBindings.getScancodeForAction("forward"), std::nullopt);
    EXPECT_TRUE(values.unrecognisedSettings.empty());

    const std::string file = saved("client");
    // The file is generated from the values, so comments a user wrote do not survive the first
    // start.
    EXPECT_EQ(file.find("hand-written"), std::string::npos);
    // The newline on both sides makes each search match a complete line. Without it, fov=95 would
    // also be found inside fov=950. Of the two bindings only the first carries a backslash, since
    // the last entry ends the setting.
    for (const char* line : { "\nfov=95\n", "\nhorizontalViewDistance=-3\n", "\nmasterVolume=500\n", "\nfxaa=off\n",
             "\npreferredTemperatureScale=F\n", "\nnumAsyncThreads=6\n", "\nvalidationLayers=on\n",
             "\n    jump:26;\\\n", "\n    flyUp:70;\n" })
        EXPECT_NE(file.find(line), std::string::npos) << line;

    // What was written reads back to the same values and the same file.
    Settings again;
    load(again, "client", "");
    EXPECT_EQ(again.fov, 95);
    EXPECT_EQ(again.keyBindings.actionToScancode, values.keyBindings.actionToScancode);
    // Reading and writing has to settle after one round, or every start would change the file
    // again.
    EXPECT_EQ(saved("client"), file);
}

TEST_F(SettingsFile, RejectedValuesAreLoggedAndLeaveTheField)
{
    // One line of a client's file and the complete error it must cause.
    struct Case {
        std::string line;
        std::string error; // the reason logged after "Could not set `key` to `value`: "
    };
    // The cases also fix how a line is taken apart. It is split at the first equals sign with no
    // trimming, so "fov = 80" has the key "fov " and the value " 80". Keys and switch values are
    // case-sensitive. A hash starts a comment only in the first column. 2147483648 is one more
    // than a 32-bit int holds and is refused instead of wrapping round. A carriage return is shown
    // in the log as \x0d.
    const Case cases[] = {
        // Each number is told with its own setting's range; one without a range takes any int.
        { "fov=abc", "Could not set `fov` to `abc`: Invalid value for `fov`: not a whole number from 1 to 179" },
        { "fov=", "Could not set `fov` to ``: Invalid value for `fov`: not a whole number from 1 to 179" },
        { "fov=2147483648",
            "Could not set `fov` to `2147483648`: Invalid value for `fov`: not a whole number from 1 to 179" },
        { "horizontalViewDistance=far",
            "Could not set `horizontalViewDistance` to `far`: Invalid value for `horizontalViewDistance`: not a "
            "whole number from 1 to 126" },
        { "framebufferResolution=full",
            "Could not set `framebufferResolution` to `full`: Invalid value for `framebufferResolution`: not a "
            "whole number of at least 1" },
        { "masterVolume=loud",
            "Could not set `masterVolume` to `loud`: Invalid value for `masterVolume`: not a whole number from "
            "-2147483648 to 2147483647" },
        { "numAsyncThreads=many",
            "Could not set `numAsyncThreads` to `many`: Invalid value for `numAsyncThreads`: "
            "not `auto` or a whole number from 1 to 256" },
        { "fxaa=On", "Could not set `fxaa` to `On`: Setting `fxaa` must be `on` or `off`" },
        { "fxaa=off\r", "Could not set `fxaa` to `off\\x0d`: Setting `fxaa` must be `on` or `off`" },
        { "fxaa=yes", "Could not set `fxaa` to `yes`: Setting `fxaa` must be `on` or `off`" },
        { "fov = 80", "Could not set `fov ` to ` 80`: Invalid settings key `fov `" },
        { "motto=hi", "Could not set `motto` to `hi`: Invalid settings key `motto`" },
        { "FOV=80", "Could not set `FOV` to `80`: Invalid settings key `FOV`" },
        { "=5", "Config line with empty key: =5" },
        { "a", "Invalid config line: a" },
        { " # fov=80", "Could not set ` # fov` to `80`: Invalid settings key ` # fov`" },
    };
    // A new Settings object each time, so that a field changed by one case cannot hide a failure
    // in the next. Each load() overwrites the previous case's file.
    for (const Case& test : cases) {
        Settings values;
        const std::string log = load(values, "client", test.line + "\n");
        // Exactly one: a refused line may not be reported by both the code that parses the value
        // and the code that reads the file.
        EXPECT_EQ(countOccurrences(log, "[ERROR]"), 1u) << test.line << "\n" << log;
        EXPECT_NE(log.find("[ERROR] " + test.error + "\n"), std::string::npos) << test.line << "\n" << log;
        // The defaults, 70, on and auto, where auto is held as an empty optional. A refused value
        // must not leave zero or a half-read number behind.
        EXPECT_EQ(values.fov, 70) << test.line;
        EXPECT_TRUE(values.fxaa) << test.line;
        EXPECT_EQ(values.numAsyncThreads, std::nullopt) << test.line;
    }
}

TEST_F(SettingsFile, ValueForms)
{
    // A line that is accepted without an error, and the form in which it is saved.
    struct Case {
        std::string line;
        std::string writtenBack;
    };
    // Numbers are read leniently: blanks and a plus sign may come first, and reading stops at the
    // first character that is no digit, so 75abc gives 75. Thread counts below 1 are raised to 1,
    // so both 0 and -7 are saved as 1. A temperature letter that is not known, the lower-case k
    // and the empty value among them, ends up as C with no error.
    const Case cases[] = {
        { "fov=75abc", "fov=75" },
        { "fov=  +80", "fov=80" },
        { "fov=80\r", "fov=80" }, // a carriage return ends the digits
        { "fov=-0", "fov=0" },
        { "numAsyncThreads=0", "numAsyncThreads=1" },
        { "numAsyncThreads=-7", "numAsyncThreads=1" },
        { "numAsyncThreads=1", "numAsyncThreads=1" },
        { "numAsyncThreads=12", "numAsyncThreads=12" },
        { "numAsyncThreads=auto", "numAsyncThreads=auto" },
        { "preferredTemperatureScale=X", "preferredTemperatureScale=C" },
        { "preferredTemperatureScale=k", "preferredTemperatureScale=C" },
        { "preferredTemperatureScale=", "preferredTemperatureScale=C" },
        { "preferredTemperatureScale=K", "preferredTemperatureScale=K" },
        { "shadows=off", "shadows=off" },
    };
    for (const Case& test : cases) {
        Settings values;
        const std::string log = load(values, "client", test.line + "\n");
        EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << test.line << "\n" << log;
        // The saved file is searched instead of a field, so one table can cover settings of
        // different types.
        EXPECT_NE(saved("client").find("\n" + test.writtenBack + "\n"), std::string::npos) << test.line;
    }
}

TEST_F(SettingsFile, ServerSwitchesAndMotto)
{
    Settings values;
    // The motto holds an equals sign and blanks at both ends: only the first equals sign on the
    // line separates key from value, and everything after it is kept. The 32 characters named in
    // the file's comment are not enforced when it is read.
    const std::string log = load(values, "server",
        "allowRegisterRequests=yes\nautoApproveRegisterRequests=on\nmotto=  Hello = world, a motto longer than 32 "
        "bytes  \nserverPort=2000\nfov=80\n");
    EXPECT_TRUE(values.allowRegisterRequests);
    // The word "on" is right for a client's switch but not for this one, so the line is refused
    // and the default stays.
    EXPECT_FALSE(values.autoApproveRegisterRequests);
    EXPECT_NE(
        log.find("Could not set `autoApproveRegisterRequests` to `on`: Setting `autoApproveRegisterRequests` must be "
                 "`yes` or `no`"),
        std::string::npos);
    EXPECT_EQ(values.motto.get(), "  Hello = world, a motto longer than 32 bytes  ");
    EXPECT_EQ(values.serverPort, 2000);
    const std::string file = saved("server");
    EXPECT_NE(file.find("\nmotto=  Hello = world, a motto longer than 32 bytes  \n"), std::string::npos);
    EXPECT_NE(file.find("\nallowRegisterRequests=yes\n"), std::string::npos);
}

TEST_F(SettingsFile, ContinuationLinesJoinExactlyAsRead)
{
    Settings values;
    // Traced line by line: the motto's backslash pulls in the next line, hash included, and that
    // line's backslash pulls in the empty line, which ends the value. 12 and 34 join to 1234,
    // which the later 99x replaces with 99. The last two lines join to devMode=on, although the
    // text ends in a backslash with nothing after it.
    const std::string log = load(values, "server",
        "motto=one \\\n"
        "# not a comment \\\n"
        "\n"
        "serverPort=12\\\n"
        "34\n"
        "#comment\\\n"
        "serverPort=99x\n"
        "devMode=o\\\n"
        "n\\");
    EXPECT_EQ(values.motto.get(), "one # not a comment ");
    // If the comment did continue, the line with 99x would be swallowed by it and the port would
    // be 1234.
    EXPECT_EQ(values.serverPort, 99); // the comment's backslash joins nothing
    EXPECT_TRUE(values.devMode);
    // The lone error is about the missing last line; the value joined so far is applied all the
    // same.
    EXPECT_EQ(countOccurrences(log, "[ERROR]"), 1u) << log;
    EXPECT_NE(log.find("[ERROR] Unterminated trailing backlash on last line\n"), std::string::npos);
}

TEST_F(SettingsFile, CarriageReturnLineEndsStayPartOfTheValue)
{
    Settings values;
    // Only the newline ends a line, so each value keeps its carriage return. A number stops before
    // it and is read, but "off" with a carriage return is neither on nor off and is refused, and
    // the line that looks empty holds one character and is invalid.
    const std::string log = load(values, "client", "fov=85\r\nfxaa=off\r\n\r\nshadows=off\r\nabc=def\r\n");
    EXPECT_EQ(values.fov, 85);
    EXPECT_TRUE(values.fxaa);
    EXPECT_TRUE(values.shadows);
    EXPECT_NE(log.find("[ERROR] Invalid config line: \\x0d\n"), std::string::npos) << log;
    EXPECT_EQ(values.unrecognisedSettings.at("abc"), "def\r");
}

TEST_F(SettingsFile, KeysOfOtherSessionsAndUnknownKeysAreKeptAtTheEnd)
{
    Settings values;
    // To a server, fov is as unknown as future.key. Both are reported and kept, and the second fov
    // line replaces the first, so two entries remain.
    const std::string log = load(values, "server", "fov=80\nfuture.key=some value\nfov=81\nmotto=Hi\n");
    EXPECT_NE(log.find("[ERROR] Could not set `fov` to `80`: Invalid settings key `fov`\n"), std::string::npos);
    EXPECT_EQ(values.unrecognisedSettings.size(), 2u);
    const std::string file = saved("server");
    // The check on the end of the file proves that the kept lines come after the last known
    // setting and that nothing follows them.
    EXPECT_TRUE(file.ends_with("\ndevMode=off\n" + retainedNote + "fov=81\nfuture.key=some value\n")) << file;
    EXPECT_NE(file.find("\nmotto=Hi\n"), std::string::npos);

    // A client reading the server's file applies fov and keeps the server's keys for later.
    std::filesystem::rename(fileName("server"), fileName("client"));
    // Shows that a key can change sides: fov is taken out of the kept lines and becomes a normal
    // setting, while the server's settings move into them.
    Settings client;
    load(client, "client", "");
    EXPECT_EQ(client.fov, 81);
    EXPECT_EQ(client.unrecognisedSettings.at("motto"), "Hi");
    // Kept lines are sorted by key: greetingTimeLimit comes before motto here, although the
    // server's file had it after serverPort.
    EXPECT_TRUE(saved("client").ends_with(retainedNote
        + "allowRegisterRequests=no\nautoApproveRegisterRequests=no\nfuture.key=some "
          "value\ngreetingTimeLimit=5\nmotto=Hi\nserverPort=14201\n"))
        << saved("client");
}

TEST_F(SettingsFile, DevtoolIgnoresClientAndServerKeys)
{
    Settings values;
    load(values, "devtool", "fov=80\nverticalViewDistance=4\nmotto=Hi\nnumAsyncThreads=3\ndevMode=on\n");
    EXPECT_EQ(values.fov, 70);
    EXPECT_EQ(values.verticalViewDistance, 4);
    EXPECT_EQ(values.numAsyncThreads, 3);
    EXPECT_TRUE(values.devMode);
    const std::string file = saved("devtool");
    // The count works because no comment in this file contains an equals sign.
    EXPECT_EQ(countOccurrences(file, "="), 6u) << file; // four keys, two retained
}

TEST_F(SettingsFile, DefaultKeyBindingsReadBackUnchanged)
{
    Settings first;
    load(first, "client", "");
    Settings second;
    // Both directions of the map are emptied, so the bindings checked below can only have come
    // from the file and not from the defaults of a new object.
    second.keyBindings.actionToScancode.clear();
    second.keyBindings.scancodeToAction.clear();
    const std::string log = load(second, "client", "");
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    EXPECT_EQ(second.keyBindings.actionToScancode, KeyActionMap().actionToScancode);
    EXPECT_EQ(saved("client"), clientDefaults);
}

TEST_F(SettingsFile, UnwritableFileIsReportedOnce)
{
    // A folder where the file is written before it replaces the settings file: no write gets
    // through, even as root.
    std::filesystem::create_directory(fileName("client") + ".tmp");
    Settings values;
    // init() reads first and writes afterwards, so the failure comes at the end, when the settings
    // already have their values.
    const std::string log = load(values, "client", "");
    EXPECT_EQ(countOccurrences(log,
                  "[ERROR] Failed to write the settings file: cannot create `quarrytide-client.conf.tmp`: File "
                  "exists\n"),
        1u)
        << log;
    EXPECT_EQ(values.fov, 70);
    // The settings file is put in place only by the final rename, so a write that fails earlier
    // must not leave an empty or partial one.
    EXPECT_FALSE(std::filesystem::exists(fileName("client")));
    EXPECT_TRUE(std::filesystem::is_directory(fileName("client") + ".tmp")) << "what stands in the way is left alone";
}

// The file is written beside the old one and renamed over it, so a crash while writing leaves the
// old file whole: the name points at a new file, and no temporary file stays behind.
TEST_F(SettingsFile, SavingReplacesTheFileWholeRatherThanRewritingItInPlace)
{
    Settings values;
    load(values, "client", "fov=90\n");
    const std::filesystem::path name = fileName("client");
    struct stat before { };
    ASSERT_EQ(::stat(name.c_str(), &before), 0);
    // A plain file left over under the temporary name must not block the save, unlike the folder
    // in the test above.
    writeWholeFile(name.string() + ".tmp", "left by a crash");
    values.fov = 91;
    values.save();
    struct stat after { };
    ASSERT_EQ(::stat(name.c_str(), &after), 0);
    // Writing in place would keep the inode. The new file is made while the old one still exists,
    // so it cannot be given the same number by chance.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_NE(saved("client").find("\nfov=91\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(name.string() + ".tmp"));
}

// A session whose file already holds what it would write leaves the file alone: a start with
// unchanged settings writes and syncs nothing. A change is written, and so is a text whose write
// failed, when it is saved again.
TEST_F(SettingsFile, AFileThatHoldsTheSettingsAlreadyIsLeftAlone)
{
    const std::filesystem::path name = fileName("client");
    // Tells whether the file was replaced, since a save renames a new file over the old one. Gives
    // 0 when there is no file.
    const auto inode = [&name] {
        struct stat status { };
        return ::stat(name.c_str(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    Settings first;
    // The single line is not what a client would write, so this load does replace the file, with
    // the full text.
    load(first, "client", "fov=90\n");
    const ino_t written = inode();
    ASSERT_NE(written, ino_t(0));

    Settings again;
    // This object finds exactly what it would write. Neither the write at the end of init() nor
    // the explicit save may touch the file.
    load(again, "client", "");
    again.save();
    EXPECT_EQ(inode(), written);
    EXPECT_EQ(again.fov, 90);

    // An empty folder under the settings file's own name makes the final rename fail, and can be
    // removed again with a plain remove.
    again.fov = 91;
    std::filesystem::remove(name);
    std::filesystem::create_directory(name); // the write of fov=91 fails
    CaptureStdout capture;
    again.save();
    EXPECT_NE(capture.finish().find("[ERROR] Failed to write the settings file"), std::string::npos);
    std::filesystem::remove(name);
    // The values are the same as in the save that failed. If a save noted its text as written
    // before it had succeeded, this one would be skipped and fov=91 lost.
    again.save();
    EXPECT_NE(saved("client").find("\nfov=91\n"), std::string::npos);
}

// A hostile file of megabytes gives a log of a few kilobytes: each bad line is logged once with
// its texts cut, and unknown keys holding control characters are dropped with one warning.
TEST_F(SettingsFile, AHostileFileIsLoggedBrieflyAndItsControlCharacterKeysAreDropped)
{
    // With debug lines on, the count of zero [DEBUG] lines below means something.
    const ScopedDebugLines debugLines;
    const std::string huge(150'000, 'x');
    // Four faults of 150,000 characters each: a bad number, an unknown key, a bad switch, and a
    // line with no equals sign. With the thousand short lines added below, the text comes to
    // roughly 800 KB.
    std::string text = "fov=" + huge + "\n" + huge + "=1\n" + "fxaa=" + huge + "\n" + huge + "\n";
    for (int i = 0; i < 1000; ++i)
        text += "bad\x01key" + std::to_string(i) + "=\x1b[31m" + huge.substr(0, 200) + "\n";
    // Above this limit the file would be set aside unread, and the checks below would test
    // nothing.
    ASSERT_LT(text.size(), Settings::maxFileBytes);
    Settings values;
    const std::string log = load(values, "client", text);
    EXPECT_LT(log.size(), 8000u) << log.substr(0, 8000);
    // One for each long line. The unknown keys with control characters are only counted, and share
    // the single warning checked below.
    EXPECT_EQ(countOccurrences(log, "[ERROR]"), 4u) << log.substr(0, 8000);
    EXPECT_EQ(countOccurrences(log, "[DEBUG]"), 0u) << "a rejected line is not logged a second time";
    // A long text is cut to its first 200 characters, followed by its full size.
    EXPECT_NE(log.find("[ERROR] Could not set `fov` to `" + huge.substr(0, 200)
                  + "... (150000 bytes)`: Invalid value for `fov`: not a whole number from 1 to 179\n"),
        std::string::npos)
        << log.substr(0, 8000);
    EXPECT_EQ(countOccurrences(log,
                  "[WARN] Dropped 1000 unknown settings keys holding control characters from the "
                  "settings file.\n"),
        1u)
        << log.substr(0, 8000);
    EXPECT_EQ(values.unrecognisedSettings.size(), 1u) << "the long key without control characters is kept";
    EXPECT_EQ(saved("client").find("bad\x01key"), std::string::npos);
    EXPECT_EQ(values.fov, 70);
}

// No settings file this program writes comes near the limit: a larger one (a line of any length,
// a file filled by some fault) is not read at all but kept aside, and the settings keep their
// values and are written anew.
TEST_F(SettingsFile, AFileLargerThanAnySettingsFileIsKeptAsideUnread)
{
    // 3 GiB that take no disk: a read of the whole file would take that much memory.
    {
        // The stream is a temporary and is closed at the end of this statement, so its text is on
        // file before the size is changed. Growing a file this way fills it with zeros that are
        // read but need not be stored.
        std::ofstream(dir / fileName("client")) << "fov=80\n";
        std::filesystem::resize_file(dir / fileName("client"), uint64_t(3) << 30);
    }
    Settings values;
    const size_t before = startResidentPeak();
    const std::string log = load(values, "client", "");
    // 16 MiB leaves room for other allocations, yet is far below the 3 GiB that reading the whole
    // file would need.
    EXPECT_LT(residentPeak() - before, size_t(16) << 20) << "the reader stops at its limit";
    const std::string told = "The settings file quarrytide-client.conf is larger than 1024 KiB, more than any "
                             "settings file holds; it was not read, it was kept as 'quarrytide-client.conf.damaged', "
                             "and the settings keep their values.";
    EXPECT_NE(log.find("[ERROR] " + told + "\n"), std::string::npos) << log;
    // The file does begin with fov=80, so the default shows that not even its first lines were
    // applied.
    EXPECT_EQ(values.fov, 70);
    EXPECT_EQ(saved("client"), clientDefaults);
    // The full size shows that the file was moved aside as it was and not cut at the limit.
    EXPECT_EQ(std::filesystem::file_size(dir / "quarrytide-client.conf.damaged"), uint64_t(3) << 30);
    // The settings screen tells it until a change of the settings is saved.
    EXPECT_EQ(values.getFileNotice(), told);
    values.fov = 80;
    values.save();
    // The write of the defaults during init() left the notice standing, as the check above shows;
    // saving a changed value clears it.
    EXPECT_EQ(values.getFileNotice(), "");
}

TEST_F(SettingsFile, AFileOfShortBadLinesLogsTheFirstFewAndCountsTheRest)
{
    const ScopedDebugLines debugLines;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "a\n=1\nfov=80\n";
    Settings values;
    const std::string log = load(values, "client", text);
    // Two of every three lines are bad, which makes 10,000. The first ten are logged and the other
    // 9,990 are summed up in one more error, hence the limit plus one.
    EXPECT_EQ(countOccurrences(log, "[ERROR]"), Settings::maxLoggedBadLines + 1) << log.substr(0, 8000);
    EXPECT_NE(log.find("[ERROR] 9990 more lines of the settings file were refused; they are not logged one by one.\n"),
        std::string::npos)
        << log.substr(0, 8000);
    EXPECT_EQ(countOccurrences(log, "[DEBUG] Setting key `fov` to value `80`"), 1u)
        << "a key set again is not logged again";
    EXPECT_EQ(values.fov, 80);
}

TEST_F(SettingsFile, InitWithoutASessionTouchesNoFile)
{
    // The global session has to be empty, because init() without an argument takes the session
    // type from it. A test that sets it must clear it again.
    ASSERT_FALSE(quarrytide);
    Settings values;
    CaptureStdout capture;
    values.init();
    const std::string log = capture.finish();
    EXPECT_NE(log.find("[ERROR]"), std::string::npos);
    // With no type there is no file name, so neither a settings file nor a temporary one may
    // appear.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(values.sessionType.empty());
}

TEST_F(SettingsFile, InitReadsTheFileOfTheRunningSession)
{
    writeWholeFile(fileName("server"), "serverPort=3000\n");
    quarrytide = std::make_unique<QuarrytideServer>();
    Settings values;
    CaptureStdout capture;
    values.init();
    capture.finish();
    // Cleared before the checks, so that later tests again start without a session.
    quarrytide.reset();
    EXPECT_EQ(values.sessionType, "server");
    EXPECT_EQ(values.serverPort, 3000);
}

TEST(Settings, SetFromACommandKeepsNothingUnknown)
{
    Settings values;
    values.sessionType = "server";
    // The last argument decides whether an unknown key is remembered. The error is returned either
    // way, so a caller that keeps keys still learns that this one was not applied. An empty
    // errorText means success.
    EXPECT_EQ(errorText(values.set("fov", "80", false)), "Invalid settings key `fov`");
    EXPECT_EQ(errorText(values.set("nonsense", "1", false)), "Invalid settings key `nonsense`");
    EXPECT_TRUE(values.unrecognisedSettings.empty());
    EXPECT_EQ(errorText(values.set("nonsense", "1", true)), "Invalid settings key `nonsense`");
    EXPECT_EQ(values.unrecognisedSettings.at("nonsense"), "1");
    EXPECT_EQ(errorText(values.set("serverPort", "80", false)), "");
    EXPECT_EQ(values.serverPort, 80);
    EXPECT_EQ(errorText(values.set("allowRegisterRequests", "yes", false)), "");
    EXPECT_TRUE(values.allowRegisterRequests);
}

TEST(Settings, AViewDistanceIsKeptWithinWhatAClientShows)
{
    // A value as it might stand in the settings file, and the one the game works with.
    struct Case {
        int32_t value;
        int32_t used;
    };
    for (const Case& test :
        { Case { 100000, 126 }, Case { -5, 1 }, Case { 0, 1 }, Case { 1, 1 }, Case { 126, 126 }, Case { 127, 126 } }) {
        // A new capture for each value, so that a warning from one case is not taken for the next
        // one's.
        CaptureStdout capture;
        EXPECT_EQ(Settings::viewDistanceInRange("horizontalViewDistance", test.value), test.used) << test.value;
        const std::string log = capture.finish();
        // A value within the range, both ends included, must pass without a word.
        if (test.used == test.value)
            EXPECT_EQ(log, "") << test.value;
        else
            EXPECT_NE(
                log.find(formatString("[WARN] The setting horizontalViewDistance = $+ is out of range; using $+.\n",
                    test.value, test.used)),
                std::string::npos)
                << log;
    }

    // The server's greeting time limit is kept to its range the same way.
    CaptureStdout capture;
    // The range is found by the setting's name, here 1 to 60, so 0 becomes 1 and 61 becomes 60.
    EXPECT_EQ(Settings::decimalInRange("greetingTimeLimit", 0), 1);
    EXPECT_EQ(Settings::decimalInRange("greetingTimeLimit", 61), 60);
    EXPECT_EQ(Settings::decimalInRange("greetingTimeLimit", 5), 5);
    EXPECT_NE(capture.finish().find("[WARN] The setting greetingTimeLimit = 0 is out of range; using 1.\n"),
        std::string::npos);

    // Typed through the "set" command, a distance out of range is refused and changes nothing.
    Settings values;
    values.sessionType = "server";
    // setTyped() is stricter than reading a file: a horizontal distance of -3 in a file is stored
    // as it is, but the same number typed here would be refused.
    EXPECT_EQ(errorText(values.setTyped("horizontalViewDistance", "100000")),
        "Setting `horizontalViewDistance` takes 1 to 126 chunks");
    EXPECT_EQ(errorText(values.setTyped("verticalViewDistance", "-5")),
        "Setting `verticalViewDistance` takes 1 to 126 chunks");
    EXPECT_EQ(values.horizontalViewDistance, 16);
    EXPECT_EQ(values.verticalViewDistance, 16);
    EXPECT_EQ(errorText(values.setTyped("horizontalViewDistance", "126")), "");
    EXPECT_EQ(values.horizontalViewDistance, 126);
    EXPECT_EQ(errorText(values.setTyped("nonsense", "1")), "Invalid settings key `nonsense`");
    // Every ranged setting refuses a typed number outside its own range.
    EXPECT_EQ(errorText(values.setTyped("serverPort", "70000")), "Setting `serverPort` takes 0 to 65535");
    // In a file, 0 threads is quietly raised to 1; typed, it is an error. The word auto is no
    // number and passes the range test.
    EXPECT_EQ(errorText(values.setTyped("numAsyncThreads", "0")), "Setting `numAsyncThreads` takes 1 to 256");
    EXPECT_EQ(errorText(values.setTyped("numAsyncThreads", "auto")), "");
    EXPECT_EQ(values.serverPort, 14201);
    Settings client;
    client.sessionType = "client";
    EXPECT_EQ(errorText(client.setTyped("fov", "500")), "Setting `fov` takes 1 to 179 degrees");
    EXPECT_EQ(errorText(client.setTyped("framebufferResolution", "0")),
        "Setting `framebufferResolution` takes at least 1 percent");
    // The volume has no range, so a number that looks too large is accepted.
    EXPECT_EQ(errorText(client.setTyped("masterVolume", "500")), "");
    EXPECT_EQ(client.fov, 70);
    EXPECT_TRUE(values.unrecognisedSettings.empty());
}

TEST(Settings, MottoThatWouldNotReadBackIsRefused)
{
    Settings values;
    values.sessionType = "server";
    // Both would change the file's meaning when read back: text after a line break would be read
    // as a setting of its own, here allowRegisterRequests=yes, and a final backslash would join
    // the next line to the motto.
    const std::string refused = "Setting `motto` cannot hold a line break or end with a backslash";
    EXPECT_EQ(errorText(values.set("motto", "Welcome\nallowRegisterRequests=yes", false)), refused);
    EXPECT_EQ(errorText(values.set("motto", "ends in \\", false)), refused);
    EXPECT_EQ(values.motto.get(), "A Quarrytide server!");
    // A backslash joins lines only at the end of one, and a carriage return does not end a line,
    // so both are allowed inside the motto.
    EXPECT_EQ(errorText(values.set("motto", "back\\slash and \r are fine", false)), "");
    EXPECT_EQ(values.motto.get(), "back\\slash and \r are fine");
}

TEST(Settings, MottoCanBeReadWhileAnotherThreadSetsIt)
{
    Settings values;
    values.sessionType = "server";
    // The two mottos differ in length and in every letter, so a value read halfway through a
    // change matches neither of them.
    const std::string first(100, 'a');
    const std::string second(300, 'b');
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            (void)values.set("motto", i % 2 ? first : second, false);
        done = true;
    });
    size_t torn = 0;
    // The default is also allowed, because the reader may look before the writer's first change.
    // Mixed values are counted and checked once at the end, which keeps the loop quick.
    while (!done) {
        const std::string seen = values.motto.get();
        if (seen != first && seen != second && seen != "A Quarrytide server!")
            ++torn;
    }
    // The writer uses values, first and second by reference, so it has to finish before they go
    // out of scope.
    writer.join();
    EXPECT_EQ(torn, 0u);
}

} // namespace quarrytide
