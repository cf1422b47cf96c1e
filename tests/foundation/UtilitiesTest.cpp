/*
 * Tests helpers for text, temperatures, sizes, world names, zlib streams and dump paths, largely
 * through tables of inputs and expected results. World names and dump paths are looked up relative
 * to the working directory, so those tests run inside a temporary one. The compression tests check
 * the helpers against zlib itself and inflate under limits on both sides of onePassInflateLimit.
 * The preferred temperature scale and dumpDir are shared by the whole process, so tests that
 * change them restore or clear them.
 */
#include "foundation/Utilities.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <numeric>

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/CaptureStdout.h"
#include "support/DebugLines.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace fs = std::filesystem;

namespace {
// The log writes to standard output; death tests look at standard error.
template <typename Action> void crashWithLogOnStderr(Action action)
{
    // EXPECT_DEATH runs its statement in a child process, so this redirection does not touch the
    // standard output of the test program.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    action();
}
} // namespace

TEST(Utilities, TrimRemovesOnlyBlanksTabsAndLineEndsAtBothEnds)
{
    // Vertical tab and form feed are not trimmed, and neither are zero bytes; that last case
    // passes its length because a plain literal would end at the first zero.
    const std::pair<std::string, std::string> cases[] = {
        { "", "" },
        { " \t\r\n \n", "" },
        { "\tkey value\r\n", "key value" },
        { "  a  b  ", "a  b" },
        { "\va\f", "\va\f" },
        { std::string("\0x\0", 3), std::string("\0x\0", 3) },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(trim(text), expected) << text;
}

// A peer's text ends at its first 0 byte and keeps no control character, while UTF-8 and every
// printable byte stay as they are.
TEST(Utilities, CleanPeerTextCutsAtZeroAndBlanksControlCharacters)
{
    // Each control character becomes one blank, so "\r\n" leaves two. Of an escape sequence only
    // the escape byte itself is replaced and its printable rest stays. The literals are split
    // before "e" because a hex escape would otherwise take that letter as another digit.
    const struct {
        std::string_view in;
        std::string out;
    } cases[] = {
        { "hello", "hello" },
        { "", "" },
        { std::string_view("ab\0cd", 5), "ab" },
        { "line\r\nfeed\ttab", "line  feed tab" },
        { "\x1b[31mred\x7f", " [31mred " },
        { "gr\xc3\xbc\xc3\x9f"
          "e",
            "gr\xc3\xbc\xc3\x9f"
            "e" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cleanPeerText(in), out) << in;
}

TEST(Utilities, Utf8ReadDecodesAndReplacesMalformedSequences)
{
    // end is the position after the read. A well-formed sequence is passed as a whole: E2 82 AC
    // gives 0x2000 + 0x80 + 0x2C = 0x20AC and moves by 3. A malformed one yields 0xFFFD and moves
    // by a single byte, so reading goes on at the very next byte and a loop over the text still
    // advances.
    struct Case {
        std::string text;
        uint64_t start;
        uint32_t code;
        uint64_t end;
    };
    const Case cases[] = {
        { "A", 0, 0x41, 1 },
        { "\xC3\xA9", 0, 0xE9, 2 },
        { "\xE2\x82\xAC", 0, 0x20AC, 3 },
        { "\xF0\x9F\x98\x80", 0, 0x1F600, 4 },
        { "x\xE2\x82", 1, 0xFFFD, 2 }, // cut short by the end of the text
        { "\xE2(\xAC", 0, 0xFFFD, 1 }, // second byte is no continuation
        { "\x82", 0, 0xFFFD, 1 }, // stray continuation
        { "\xF8\x80\x80\x80\x80", 0, 0xFFFD, 1 },
        { "\xFF", 0, 0xFFFD, 1 },
        { "\xC0\x80", 0, 0, 2 }, // overlong forms decode as they stand
        { "\xED\xA0\x80", 0, 0xD800, 3 }, // so do surrogates
        { "\xF7\xBF\xBF\xBF", 0, 0x1FFFFF, 4 },
    };
    for (const Case& test : cases) {
        uint64_t pos = test.start;
        EXPECT_EQ(utf8read(test.text, pos), test.code) << test.text;
        EXPECT_EQ(pos, test.end) << test.text;
    }
}

TEST(Utilities, Utf8MoveStepsByCodePointsAndStopsAtTheEnds)
{
    // Characters start at bytes 0, 1 and 3, and the text ends at 6. From inside the last one, a
    // step forward from 4 goes to 6 and a step back from 5 goes to its start at 3. A count of 0
    // leaves the position alone, even inside a character.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC"; // 1-, 2- and 3-byte characters
    struct Case {
        uint64_t start;
        int32_t count;
        uint64_t end;
    };
    const Case cases[] = {
        { 0, 2, 3 },
        { 6, -1, 3 },
        { 0, -1, 0 },
        { 0, 10, 6 },
        { 6, -10, 0 },
        { 4, 0, 4 },
        { 4, 1, 6 }, // from inside a character
        { 5, -1, 3 },
    };
    for (const Case& test : cases) {
        uint64_t pos = test.start;
        utf8move(text, pos, test.count);
        EXPECT_EQ(pos, test.end) << test.start << " by " << test.count;
    }
}

TEST(Utilities, ParseLeadingInt32FollowsTheStandardConversion)
{
    // Out-of-range numbers give no value rather than a clamped one. Text after the digits is
    // ignored, which is why "0x10" reads as 0: the number stops at the x. The sign must be
    // followed directly by a digit, and the skipped white space includes vertical tab and form
    // feed, which trim keeps.
    const std::pair<std::string, std::optional<int32_t>> cases[] = {
        { "70", 70 },
        { "70abc", 70 },
        { " \t\r\n\v\f-5", -5 },
        { "+7", 7 },
        { "007", 7 },
        { "2147483647", INT32_MAX },
        { "-2147483648", INT32_MIN },
        { "2147483648", std::nullopt },
        { "-2147483649", std::nullopt },
        { "99999999999999999999999", std::nullopt },
        { "", std::nullopt },
        { "abc", std::nullopt },
        { "- 5", std::nullopt },
        { "+", std::nullopt },
        { "0x10", 0 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseLeadingInt32(text), expected) << text;
}

TEST(Utilities, FormatTemperatureInEachScale)
{
    struct Case {
        int32_t kelvin;
        TemperatureScale scale;
        std::string text;
    };
    // Celsius is kelvin - 273, worked out in a type wider than 32 bits: INT32_MIN gives
    // -2147483921. Fahrenheit is rounded down: 300 K is 27 C or 80.6 F and prints 80, while 0 K is
    // -459.4 F and prints -460. Large Fahrenheit values show six significant digits. The literals
    // are split before C and F because both are hex digits and would join the \xB0 escape.
    const Case cases[] = {
        { 0, TemperatureScale::Kelvin, "0 K" },
        { -5, TemperatureScale::Kelvin, "-5 K" },
        { 373, TemperatureScale::Celsius,
            "100 \xC2\xB0"
            "C" },
        { 0, TemperatureScale::Celsius,
            "-273 \xC2\xB0"
            "C" },
        { INT32_MIN, TemperatureScale::Celsius,
            "-2147483921 \xC2\xB0"
            "C" },
        { 373, TemperatureScale::Fahrenheit,
            "212 \xC2\xB0"
            "F" },
        { 0, TemperatureScale::Fahrenheit,
            "-460 \xC2\xB0"
            "F" },
        { 300, TemperatureScale::Fahrenheit,
            "80 \xC2\xB0"
            "F" },
        { 1000000, TemperatureScale::Fahrenheit,
            "1.79954e+06 \xC2\xB0"
            "F" },
    };
    for (const Case& test : cases)
        EXPECT_EQ(formatTemperature(test.kelvin, test.scale), test.text) << test.kelvin;
}

TEST(Utilities, FormatTemperatureUsesThePreferredScale)
{
    // The scale is process-wide, so the old one is put back at the end. The EXPECT macros do not
    // return early on failure, so that line is still reached.
    const TemperatureScale saved = getPreferredTemperatureScale();
    setPreferredTemperatureScale(TemperatureScale::Kelvin);
    EXPECT_EQ(formatTemperature(300), "300 K");
    setPreferredTemperatureScale(TemperatureScale::Fahrenheit);
    EXPECT_EQ(formatTemperature(373),
        "212 \xC2\xB0"
        "F");
    setPreferredTemperatureScale(saved);
}

TEST(Utilities, TemperatureScaleNames)
{
    EXPECT_EQ(getTemperatureScaleEnumName(TemperatureScale::Kelvin), "K");
    EXPECT_EQ(getTemperatureScaleEnumName(TemperatureScale::Celsius), "C");
    EXPECT_EQ(getTemperatureScaleEnumName(TemperatureScale::Fahrenheit), "F");
    // Names must match exactly, including case and length; everything else falls back to Celsius.
    const std::pair<std::string, TemperatureScale> cases[] = {
        { "K", TemperatureScale::Kelvin },
        { "F", TemperatureScale::Fahrenheit },
        { "C", TemperatureScale::Celsius },
        { "c", TemperatureScale::Celsius },
        { "k", TemperatureScale::Celsius },
        { "", TemperatureScale::Celsius },
        { "KK", TemperatureScale::Celsius },
        { "F ", TemperatureScale::Celsius },
    };
    for (const auto& [name, scale] : cases)
        EXPECT_EQ(getTemperatureScaleByEnumName(name), scale) << name;
}

TEST(UtilitiesDeathTest, UnknownTemperatureScaleCrashes)
{
    // The threadsafe style starts the test binary afresh for the child instead of continuing from
    // a bare fork, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto invalid = static_cast<TemperatureScale>(3);
    EXPECT_DEATH(crashWithLogOnStderr([&] { formatTemperature(0, invalid); }), "\\[CRASH\\] Invalid case\\.");
    EXPECT_DEATH(crashWithLogOnStderr([&] { getTemperatureScaleEnumName(invalid); }), "\\[CRASH\\] Invalid case\\.");
}

TEST(Utilities, FormatDataSizeStepsBy1024AndTruncates)
{
    // A larger unit is taken only when the value exceeds 1024 of the current one, so 1024 stays in
    // bytes and 1025 becomes 1 KB. One byte over 1 MiB is still 1024 whole KB and does not move up
    // either. Decimals are cut, not rounded: the largest value prints 15.99 EB, not 16.
    const std::pair<uint64_t, std::string> cases[] = {
        { 0, "0 B" },
        { 1023, "1023 B" },
        { 1024, "1024 B" },
        { 1025, "1 KB" },
        { 1536, "1.5 KB" },
        { 1u << 20, "1024 KB" },
        { (1u << 20) + 1, "1024 KB" },
        { 10ull << 30, "10 GB" },
        { 1ull << 60, "1024 PB" },
        { UINT64_MAX, "15.99 EB" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatDataSize(bytes), text) << bytes;
}

TEST(Utilities, FormatTicksAtSixtyPerSecond)
{
    // 223380 ticks / 60 = 3723 seconds = 3600 + 2 * 60 + 3. Incomplete seconds are dropped, and
    // hours are neither wrapped into days nor limited to two digits.
    const std::pair<uint64_t, std::string> cases[] = {
        { 0, "0h:00m:00s" },
        { 59, "0h:00m:00s" },
        { 60, "0h:00m:01s" },
        { 223380, "1h:02m:03s" },
        { 216000, "1h:00m:00s" },
        { 215999, "0h:59m:59s" },
        { 216000ull * 123, "123h:00m:00s" },
    };
    for (const auto& [ticks, text] : cases)
        EXPECT_EQ(formatTicks(ticks), text) << ticks;
}

TEST(Utilities, WorldNameErrors)
{
    TempDir dir;
    ScopedWorkingDirectory inDir(dir.path());
    // No worlds directory at all.
    EXPECT_EQ(getWorldNameError(""), "Please enter a world name.");
    EXPECT_EQ(getWorldNameError("a/b"), "Slashes are not allowed.");
    EXPECT_EQ(getWorldNameError("a\\b"), "Slashes are not allowed.");
    EXPECT_EQ(getWorldNameError("Fresh world \xE2\x82\xAC"), "");
    // Spaces alone are no name; spaces around one are part of it.
    for (const char* blank : { " ", "     " })
        EXPECT_EQ(getWorldNameError(blank), "Please enter a world name.") << "'" << blank << "'";
    EXPECT_EQ(getWorldNameError(" a "), "");

    fs::create_directory("worlds");
    writeWholeFile("worlds/file.quarrytide", "x");
    fs::create_directory("worlds/dir.quarrytide");
    // A relative link target is resolved from the folder of the link, so this one points at
    // worlds/file.quarrytide.
    fs::create_symlink("file.quarrytide", "worlds/link.quarrytide");
    fs::create_symlink("missing", "worlds/dangling.quarrytide");
    EXPECT_EQ(getWorldNameError("file"), "Name already in use.");
    EXPECT_EQ(getWorldNameError("dir"), "Name already in use.");
    EXPECT_EQ(getWorldNameError("link"), "Name already in use.");
    EXPECT_EQ(getWorldNameError("dangling"), ""); // symbolic links are followed
    EXPECT_EQ(getWorldNameError("File"), "");
    EXPECT_EQ(getWorldNameError(""), "Please enter a world name.");
}

TEST(Utilities, WorldNameLongerThanAFileNameIsRefusedBeforeAnythingIsMade)
{
    TempDir dir;
    ScopedWorkingDirectory inDir(dir.path());
    // "<name>.quarrytide" in 255 bytes, with the worlds folder and before it exists.
    EXPECT_EQ(getMaxWorldNameBytes(), 244u);
    for (const bool withFolder : { false, true }) {
        if (withFolder)
            fs::create_directory("worlds");
        // The suffix takes 11 bytes, so 244 + 11 = 255 just fits, while 245 would need 256. The
        // answer is the same with and without the folder, so it does not depend on a failed
        // lookup.
        EXPECT_EQ(getWorldNameError(std::string(245, 'n')), "The name is too long: at most 244 bytes.");
        EXPECT_EQ(getWorldNameError(std::string(244, 'n')), "");
    }
    // The longest name accepted is one the file system takes.
    writeWholeFile("worlds/" + std::string(244, 'n') + ".quarrytide", "x");
    EXPECT_EQ(getWorldNameError(std::string(244, 'n')), "Name already in use.");
}

TEST(Utilities, WorldNameThatCannotBeCheckedIsRefused)
{
    TempDir dir;
    ScopedWorkingDirectory inDir(dir.path());
    // A folder that leads back to itself cannot be searched, even by root.
    fs::create_symlink("worlds", "worlds");
    // The lookup fails with an error other than "not found", which says nothing about whether the
    // name is free; the helper has to report it instead of accepting the name.
    EXPECT_EQ(getWorldNameError("any"), "This name cannot be checked: Too many levels of symbolic links");
    fs::remove("worlds");
    fs::create_directory("worlds");
    if (geteuid() != 0) { // the owner of the process can always search as root
        // Mode 0 takes away search permission on the folder, so looking up an entry inside it
        // fails for an ordinary user.
        chmod("worlds", 0);
        EXPECT_EQ(getWorldNameError("any"), "This name cannot be checked: Permission denied");
        chmod("worlds", 0755);
    }
}

namespace {
// Makes repeatable bytes that hardly compress, with a linear congruential generator whose 32-bit
// state wraps around. The top byte is used because the low bits of such a generator repeat after
// short periods. The start state is fixed, so a shorter result is a prefix of a longer one.
std::vector<uint8_t> patternBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}
} // namespace

// Limits up to onePassInflateLimit inflate in one pass, larger ones into a growing buffer: every
// inflation test runs through both.
constexpr size_t limitsOfBothPaths[] = { onePassInflateLimit, size_t(1) << 30 };

TEST(Utilities, CompressionRoundTrips)
{
    for (const size_t size : { size_t(0), size_t(1), size_t(8192), size_t(100000) }) {
        // Level -1 is zlib's default and 0 stores without compressing.
        for (const int level : { -1, 0, 1, 9 }) {
            const std::vector<uint8_t> original = patternBytes(size);
            // The output vectors start with leftover bytes, so a helper that appended instead of
            // replacing would be caught.
            std::vector<uint8_t> packed { 1, 2, 3 };
            compressBytes(original, packed, level);
            ASSERT_GE(packed.size(), 2u);
            EXPECT_EQ(packed[0] & 0x0F, 8) << "zlib header with deflate";
            for (const size_t limit : limitsOfBothPaths) {
                std::vector<uint8_t> unpacked { 9, 9 };
                ASSERT_TRUE(uncompressBytes(packed, unpacked, limit)) << size << " at " << level << " within " << limit;
                EXPECT_EQ(unpacked, original);
            }
        }
    }
}

TEST(Utilities, CompressionBelowLevel9GivesTheBytesOfCompress2CallAfterCall)
{
    // The deflate state is kept between calls; interleaved levels and sizes must not leak state.
    for (int round = 0; round < 3; ++round) {
        for (const int level : { 8, 1, -1, 8, 0 }) {
            for (const size_t size : { size_t(0), size_t(700), size_t(8192) }) {
                // Adding the round changes the input from one round to the next, for example 8192,
                // 8193 and 8194 bytes, so bytes left over from an earlier call would show up as a
                // difference.
                const std::vector<uint8_t> original = patternBytes(size + round);
                // compressBound gives the worst-case size, and compress2 then sets length to the
                // bytes really written; without the later resize the comparison would include
                // unused space.
                std::vector<uint8_t> expected(compressBound(original.size()));
                uLongf length = expected.size();
                ASSERT_EQ(compress2(expected.data(), &length, original.data(), original.size(), level), Z_OK);
                expected.resize(length);
                std::vector<uint8_t> packed;
                compressBytes(original, packed, level);
                EXPECT_EQ(packed, expected) << size << " at " << level;
            }
        }
    }
}

// Level 9 comes from another deflater than zlib; both must read each other's streams, whatever
// the content: nothing, a few bytes, block data and bytes that do not compress.
TEST(Utilities, Level9StreamsAndZlibStreamsReadEachOther)
{
    std::vector<std::pair<const char*, std::vector<uint8_t>>> inputs { { "empty", {} }, { "small", { 7, 7, 1 } } };
    // Stone with scattered ore in the lower half of a chunk, grass on it, air above; meta bytes zero.
    std::vector<uint8_t> blockData(8192, 0);
    // i / 256 is the layer. Layers 0 to 7 hold 1, with a 5 at each multiple of 37; layer 8, from
    // 2048 to 2303, holds 3; the rest up to 4095 is 0.
    for (size_t i = 0; i < 4096; ++i)
        blockData[i] = i / 256 < 8 ? (i % 37 == 0 ? 5 : 1) : i / 256 == 8 ? 3 : 0;
    inputs.emplace_back("chunk-like", blockData);
    inputs.emplace_back("random", patternBytes(20000));

    for (const auto& [label, original] : inputs) {
        std::vector<uint8_t> ours;
        compressBytes(original, ours, 9);
        ASSERT_GE(ours.size(), 2u) << label;
        EXPECT_EQ(ours[0], 0x78) << label;
        EXPECT_EQ(ours[1], 0xDA) << label << ": the header names the slowest level, as zlib's level 9 does";
        // The 16 spare bytes keep the buffer from being empty for the empty input and let output
        // that is slightly too long appear as a length difference.
        std::vector<uint8_t> inflated(original.size() + 16);
        uLongf inflatedLength = inflated.size();
        ASSERT_EQ(uncompress(inflated.data(), &inflatedLength, ours.data(), ours.size()), Z_OK) << label;
        inflated.resize(inflatedLength);
        EXPECT_EQ(inflated, original) << label;

        std::vector<uint8_t> theirs(compressBound(original.size()));
        uLongf theirLength = theirs.size();
        ASSERT_EQ(compress2(theirs.data(), &theirLength, original.data(), original.size(), 9), Z_OK) << label;
        theirs.resize(theirLength);
        for (const size_t limit : limitsOfBothPaths) {
            std::vector<uint8_t> unpacked { 1 };
            ASSERT_TRUE(uncompressBytes(theirs, unpacked, limit)) << label;
            EXPECT_EQ(unpacked, original) << label;
        }
    }
}

// The streams placed into a caller's buffer are those of compressBytes, for inputs that go through
// the thread's kept scratch buffer and for those too large for it, in either order.
TEST(Utilities, Level9IntoABufferGivesTheStreamOfCompressBytes)
{
    for (const size_t size : { size_t(0), size_t(20000), size_t(3) << 20, size_t(700) }) {
        std::vector<uint8_t> original = patternBytes(size);
        for (size_t i = 0; i < size; i += 3)
            original[i] = 0; // compressible in part
        std::vector<uint8_t> expected;
        compressBytes(original, expected, 9);
        // The stream is placed 5 bytes into a buffer filled with 0xEE, so a write before its start
        // would change placed[4].
        std::vector<uint8_t> placed(compressBoundLevel9(size) + 5, 0xEE);
        const size_t length = compressLevel9Into(original.data(), size, placed.data() + 5, placed.size() - 5);
        ASSERT_EQ(length, expected.size()) << size;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), placed.begin() + 5)) << size;
        EXPECT_EQ(placed[4], 0xEE) << "nothing written before the room";
        // With one byte too little the call returns 0 instead of a cut stream. That cannot be
        // mistaken for a length, since even empty input gives a stream with a header and a
        // checksum.
        EXPECT_EQ(compressLevel9Into(original.data(), size, placed.data(), expected.size() - 1), 0u)
            << size << ": a stream that does not fit is refused";
    }
}

TEST(Utilities, UncompressGrowsForHighlyCompressibleData)
{
    // Both paths, and a stream whose output outgrows the growing buffer's first size many times.
    for (const size_t size : { size_t(100000), size_t(8) << 20 }) {
        const std::vector<uint8_t> zeros(size, 0);
        std::vector<uint8_t> packed;
        compressBytes(zeros, packed, 9);
        ASSERT_LT(packed.size() * 100, zeros.size());
        for (const size_t limit : limitsOfBothPaths) {
            // Such a limit would rightly refuse the data. The 1 GiB limit is above both sizes, so
            // each size is inflated at least once.
            if (limit < size)
                continue;
            std::vector<uint8_t> unpacked;
            ASSERT_TRUE(uncompressBytes(packed, unpacked, limit)) << size << " within " << limit;
            EXPECT_EQ(unpacked, zeros);
        }
    }
}

TEST(Utilities, UncompressRejectsDamagedInput)
{
    const std::vector<uint8_t> original = patternBytes(5000);
    std::vector<uint8_t> packed;
    compressBytes(original, packed, 9);
    // A zlib stream ends with a 4-byte checksum. Cutting one byte leaves the compressed data whole
    // but the checksum incomplete, and this must still count as corrupt.
    std::vector<uint8_t> truncated(packed.begin(), packed.end() - 1);
    std::vector<uint8_t> halved(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    std::vector<uint8_t> badChecksum = packed;
    badChecksum.back() ^= 0x01;
    std::vector<uint8_t> badHeader = packed;
    // The low four bits of the first byte name the method; 0 is not deflate, which is 8.
    badHeader[0] = 0x00;
    const std::pair<const char*, std::vector<uint8_t>> damaged[]
        = { { "empty", {} }, { "one byte", { 0x78 } }, { "cut by a byte", truncated }, { "cut in half", halved },
              { "bad checksum", badChecksum }, { "bad header", badHeader }, { "noise", patternBytes(300) } };
    for (const size_t limit : limitsOfBothPaths) {
        for (const auto& [what, input] : damaged) {
            // The output starts with old bytes, so the check below shows that a failure empties it
            // and leaves no partial result to be used by mistake.
            std::vector<uint8_t> out { 1, 2 };
            EXPECT_EQ(uncompressWithin(input, out, limit), UncompressResult::Corrupt) << what << " within " << limit;
            EXPECT_TRUE(out.empty()) << what;
        }
    }
}

TEST(Utilities, UncompressInflatesUpToItsLimitAndRefusesOneByteMore)
{
    // The sizes lie on both sides of the switch between the two ways of inflating. For
    // onePassInflateLimit + 1, the exact limit uses the growing buffer, while the limit one byte
    // lower still goes through the single pass.
    for (const size_t size :
        { size_t(0), size_t(1), size_t(8192), onePassInflateLimit, onePassInflateLimit + 1, size_t(5) << 20 }) {
        const std::vector<uint8_t> zeros(size, 0);
        std::vector<uint8_t> packed;
        compressBytes(zeros, packed, 9);
        std::vector<uint8_t> out;
        ASSERT_EQ(uncompressWithin(packed, out, size), UncompressResult::Ok) << size;
        EXPECT_EQ(out, zeros);
        // There is no smaller limit to try: size - 1 would wrap around to the largest size_t.
        if (size == 0)
            continue;
        out.assign(3, 1);
        EXPECT_EQ(uncompressWithin(packed, out, size - 1), UncompressResult::TooLarge) << size;
        EXPECT_TRUE(out.empty());
        // A damaged stream that is also too large is refused as soon as its output passes the limit.
        std::vector<uint8_t> badChecksum = packed;
        badChecksum.back() ^= 0x01;
        EXPECT_EQ(uncompressWithin(badChecksum, out, size - 1), UncompressResult::TooLarge) << size;
    }
}

TEST(UtilitiesDeathTest, CompressionAtAnInvalidLevelCrashes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<uint8_t> out;
    // zlib takes levels from -1 to 9, so 42 makes it report an error, and the helper must turn
    // that into a crash rather than return without a stream.
    EXPECT_DEATH(crashWithLogOnStderr([&] {
        compressBytes({ 1, 2, 3 }, out, 42);
    }),
        "\\[CRASH\\] compressBytes: compress2 failed!");
}

namespace {
// The dump directory is chosen once per process; each test starts from none and leaves none.
class DumpPath : public testing::Test {
protected:
    // The order of these members matters: inDir is built from the path of dir, and members are
    // destroyed in reverse, so dir outlives it.
    TempDir dir;
    ScopedWorkingDirectory inDir { dir.path() };
    void SetUp() override { dumpDir.clear(); }
    void TearDown() override { dumpDir.clear(); }
};
} // namespace

TEST_F(DumpPath, FirstCallCreatesOneFreshDirectory)
{
    const ScopedDebugLines debugLines;
    CaptureStdout capture;
    // The first call picks the directory and stores it in dumpDir; the second finds it set and
    // only joins its own file name to it.
    const std::string first = getDumpPath("wiring.txt");
    const std::string second = getDumpPath("other.txt");
    const std::string log = capture.finish();

    ASSERT_TRUE(dumpDir.starts_with("dumps/")) << dumpDir;
    // "dumps/" has 6 characters; what follows is the id, with hyphens at the places of a printed
    // UUID.
    const std::string id = dumpDir.substr(6);
    ASSERT_EQ(id.size(), 36u) << dumpDir;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_EQ(id[i] == '-', hyphen) << dumpDir;
    }
    EXPECT_EQ(first, dumpDir + "/wiring.txt");
    EXPECT_EQ(second, dumpDir + "/other.txt");
    EXPECT_TRUE(fs::is_directory(dumpDir));
    const std::string debugLine = "[DEBUG] Using dump directory: " + dumpDir + "\n";
    EXPECT_NE(log.find(debugLine), std::string::npos) << log;
    // The first and the last match coincide when the text occurs once; the check before this one
    // rules out that it is missing altogether.
    EXPECT_EQ(log.find("Using dump directory"), log.rfind("Using dump directory")) << "logged once";

    const std::string previous = dumpDir;
    dumpDir.clear(); // as in a new process
    CaptureStdout quiet;
    getDumpPath("x");
    EXPECT_NE(dumpDir, previous);
}

TEST_F(DumpPath, DirectoryThatCannotBeCreatedIsLoggedAndLeadsNowhere)
{
    // A regular file named dumps makes it impossible to create a directory below that name.
    writeWholeFile("dumps", "a file in the way");
    CaptureStdout capture;
    const std::string path = getDumpPath("wiring.txt");
    const std::string log = capture.finish();
    EXPECT_NE(log.find("[ERROR] Could not create the dump directory " + dumpDir + ": "), std::string::npos) << log;
    // The path is returned despite the failure, so a caller notices it when opening the file, as
    // the stream below does.
    EXPECT_EQ(path, dumpDir + "/wiring.txt");
    std::ofstream dump(path);
    EXPECT_FALSE(dump.is_open());
    EXPECT_EQ(readWholeFile("dumps"), "a file in the way");
    // The blocking file is still the one entry in the directory, so no dump was placed elsewhere
    // in it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

} // namespace quarrytide
