/*
 * Checks the table of named sounds, the WAV header reader, and the loading and playing of a sound
 * without audio. The header tests hand byte strings built from a WavLayout straight to the reader
 * and compare its answer, its out-parameters and its log. The loading tests put a real file where
 * loadSound looks for it, under an assets directory that the fixture redirects for the length of
 * one test. A bad header makes the reader return false and log one line, whereas a failure in
 * loadSound ends the process, so those cases run in a child whose log is then searched.
 */
#include "audio/SoundPlayback.h"

#include <filesystem>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "foundation/Utilities.h"
#include "support/CaptureStdout.h"
#include "support/ChildCrash.h"
#include "support/TempDir.h"
#include "support/WavFile.h"

namespace quarrytide {

namespace {
// Gathers the reader's out-parameters. The zero defaults differ from the channel count and bit
// depth of the files used here, so a value the reader forgets to set shows up in the comparison.
struct Header {
    uint16_t channels = 0;
    int32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    int32_t dataSize = 0;
};

// Runs the header reader on the bytes; returns its answer and what it logged.
std::pair<bool, std::string> readHeader(const std::string& bytes, Header& header, std::istream** rest = nullptr)
{
    // Static because *rest still points at it after the function returns. The next call replaces
    // its contents, so a caller must finish with one result before asking for another.
    static std::istringstream stream;
    // Assigning a fresh stream replaces the error flags along with the bytes, so an end-of-file
    // state from the previous case does not carry over.
    stream = std::istringstream(bytes);
    CaptureStdout capture;
    const bool ok = loadWavHeader(stream, header.channels, header.sampleRate, header.bitsPerSample, header.dataSize);
    if (rest)
        *rest = &stream;
    return { ok, capture.finish() };
}

// Takes 64 bits so that -1 and 0x7FFFFFFF can both be passed as plain numbers. The cast stores -1
// as 0xFFFFFFFF, which the reader takes back as a signed -1. Only the declared size changes; the
// samples stay as they are.
std::string withDataSize(int64_t size)
{
    WavLayout wav;
    wav.declaredDataSize = static_cast<uint32_t>(size);
    return makeWav(wav);
}

// A sound of the test's own that leaves the table as it found it.
class SoundFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The assets directory is shared by the whole process, so the old value has to be kept for
        // TearDown to put back.
        savedAssetsDir = envVars.assetsDir;
        envVars.assetsDir = assets.path().string();
    }
    void TearDown() override
    {
        envVars.assetsDir = savedAssetsDir;
        // The table hands back the very Sound that was loaded, here a local of the test body that
        // is already destroyed when TearDown runs. Leaving the entry would let a later lookup
        // reach a dead object.
        Sound::soundTable.erase("probe");
    }
    // The path has to match the one loadSound derives from the name "probe" and the assets
    // directory.
    void writeProbe(const WavLayout& wav) { writeWav(assets / "sounds" / "probe.wav", wav); }

    TempDir assets;
    std::string savedAssetsDir;
};

} // namespace

TEST(SoundTable, NamedSoundsInLoadOrder)
{
    const std::vector<std::string> expected { "fire", "macerator", "combustion", "chemicalReactor", "pickaxe", "chisel",
        "axe", "dirtDigging", "leavesDigging", "leavesBreaking", "drill", "rockBreak", "motor",
        "chemicalReactorOverheated", "incinerate", "placingStone", "placingDust", "breakingDust", "collect",
        "placingGlass", "breakingGlass", "clay", "grassFootsteps1", "grassFootsteps2", "grassFootsteps3",
        "fallingOnGrass", "paint", "stoneFootsteps1", "stoneFootsteps2", "dustFootsteps1", "dustFootsteps2",
        "dustFootsteps3", "fallOnDust", "woodFootsteps1", "woodFootsteps2", "woodFootsteps3", "woodKnock", "logBreak",
        "woodBreak", "metalFootsteps1", "fallingOnMetal", "placingMetal", "breakingMetal", "glassFootsteps1",
        "fallingOnGlass", "uraniumRefinery", "nuclearReactor", "meltdown", "explosion", "waterIn", "waterOut", "oilIn",
        "oilOut", "buttonClick", "itemClick", "crateItemDrop", "construct", "pageFlip", "switchFlip", "select" };
    // Fatal on a mismatch, because the loop indexes namedSounds by the length of the expected
    // list.
    ASSERT_EQ(Sound::namedSounds.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Sound::namedSounds[i]->name, expected[i]) << i;
        EXPECT_EQ(Sound::namedSounds[i]->buffer, 0u);
        EXPECT_FALSE(Sound::namedSounds[i]->isNone());
    }
    // Counted from 0, "explosion" is entry 48 of the list above. Comparing addresses shows that
    // the table points at the static member itself and not at a copy.
    EXPECT_EQ(&Sound::explosion, Sound::namedSounds[48]);
    EXPECT_TRUE(Sound::NONE.isNone());
    EXPECT_EQ(Sound::NONE.name, "");
}

TEST(SoundTable, UnloadedAndEmptyNamesGiveNone)
{
    // "explosion" is in namedSounds, yet the lookup gives NONE because nothing in this process has
    // loaded it. A test that loaded a named sound and left it in the table would break this.
    EXPECT_TRUE(Sound::byName("explosion").isNone());
    EXPECT_TRUE(Sound::byName("").isNone());
    EXPECT_TRUE(Sound::byName("noSuchSound").isNone());
}

TEST(WavHeader, AcceptedLayouts)
{
    struct Case {
        const char* what;
        WavLayout wav;
    };
    WavLayout mono8;
    mono8.bitsPerSample = 8;
    mono8.sampleRate = 8000;
    WavLayout stereo16;
    stereo16.channels = 2;
    stereo16.sampleRate = 44100;
    WavLayout extendedFormat;
    // Two bytes more than the 16 that hold the PCM fields; the reader must step over them to find
    // the next chunk.
    extendedFormat.formatSize = 18;
    WavLayout withList;
    // RIFF pads a chunk of odd length to an even one, so after the three-byte JUNK body the reader
    // must still land on the data chunk.
    withList.chunksBeforeData = { { "LIST", "INFOsoft" }, { "JUNK", "odd" } };
    WavLayout emptyData;
    emptyData.samples.clear();
    const Case cases[] = { { "mono 8", mono8 }, { "stereo 16", stereo16 }, { "fmt of 18 bytes", extendedFormat },
        { "LIST and an odd-sized chunk", withList }, { "no samples", emptyData } };

    for (const Case& c : cases) {
        WavLayout wav = c.wav;
        // Overwrites the first sample with a known byte and keeps the length, so the declared size
        // still fits and the position check below has something to recognise.
        if (!wav.samples.empty())
            wav.samples = "\x5A" + wav.samples.substr(1);
        Header header;
        std::istream* rest = nullptr;
        const auto [ok, log] = readHeader(makeWav(wav), header, &rest);
        ASSERT_TRUE(ok) << c.what << ": " << log;
        EXPECT_EQ(log, "") << c.what;
        EXPECT_EQ(header.channels, wav.channels) << c.what;
        EXPECT_EQ(header.sampleRate, wav.sampleRate) << c.what;
        EXPECT_EQ(header.bitsPerSample, wav.bitsPerSample) << c.what;
        EXPECT_EQ(header.dataSize, static_cast<int32_t>(wav.samples.size())) << c.what;
        // The stream stands at the first sample byte.
        if (!wav.samples.empty()) {
            EXPECT_EQ(rest->get(), 0x5A) << c.what;
        }
    }
}

TEST(WavHeader, EveryFailureLogsItsReason)
{
    WavLayout listSpec;
    listSpec.chunksBeforeData = { { "LIST", "abcd" } };
    const std::string valid = makeWav(WavLayout {});
    const std::string withList = makeWav(listSpec);
    // Overwrites bytes without changing the length, and works on its own copy, so valid stays
    // intact for the other cases.
    auto replaced
        = [](std::string bytes, size_t at, const std::string& part) { return bytes.replace(at, part.size(), part); };
    WavLayout smallFormat;
    smallFormat.formatSize = 14;
    WavLayout factChunk;
    factChunk.chunksBeforeData = { { "fact", "\x04\0\0\0" } };
    WavLayout binaryId;
    // The letter z is no hexadecimal digit, so the escape \x01 ends before it and the id is four
    // bytes long. The two unprintable ones must appear escaped in the log.
    binaryId.dataId = std::string("\x01zz\x7f", 4);

    struct Case {
        std::string bytes;
        std::string reason;
    };
    // The cuts follow the header layout: file size at byte 4, WAVE at 8, fmt at 12 and its size at
    // 16, format fields from 20 to 35, data id at 36, data size at 40, samples from 44. Cutting
    // valid at 35, for instance, leaves one of the two bytes of bits per sample. In withList the
    // LIST size sits at 40, so a cut at 41 fails on it, while a cut at 46 ends inside the LIST
    // body and is noticed only at the next chunk header.
    const Case cases[] = {
        { "", "could not read RIFF" },
        { "RIF", "could not read RIFF" },
        { replaced(valid, 0, "RIFX"), "file is not a valid WAVE file (header doesn't begin with RIFF)" },
        { valid.substr(0, 6), "could not read size of file" },
        { valid.substr(0, 10), "could not read WAVE" },
        { replaced(valid, 8, "WAVX"), "file is not a valid WAVE file (header doesn't contain WAVE)" },
        { valid.substr(0, 13), "could not read fmt/0" },
        { valid.substr(0, 18), "could not read the fmt chunk size" },
        { makeWav(smallFormat), "size of 'fmt' is too small (14)" },
        { valid.substr(0, 21), "could not read PCM" },
        { valid.substr(0, 23), "could not read number of channels" },
        { valid.substr(0, 27), "could not read sample rate" },
        { valid.substr(0, 31), "could not read (sampleRate * bitsPerSample * channels) / 8" },
        { valid.substr(0, 33), "could not read dafaq" },
        { valid.substr(0, 35), "could not read bits per sample" },
        { valid.substr(0, 38), "could not read data chunk header" },
        { withList.substr(0, 41), "error while reading chunks" },
        { withList.substr(0, 46), "could not read data chunk header" },
        { makeWav(factChunk), "file is not a valid WAVE file (encountered 'fact' header when expecting 'data')" },
        { makeWav(binaryId),
            "file is not a valid WAVE file (encountered '\\x01zz\\x7f' header when expecting 'data')" },
        { valid.substr(0, 42), "could not read data size" },
        { withDataSize(-1), "invalid data size (-1)" },
        { withDataSize(0x7FFFFFFF), "data size (2147483647) is larger than the file (52 bytes)" },
    };
    for (const Case& c : cases) {
        Header header;
        const auto [ok, log] = readHeader(c.bytes, header);
        EXPECT_FALSE(ok) << c.reason;
        // The trailing newline makes the reason match to its end, so a longer message with the
        // same beginning would not pass.
        EXPECT_NE(log.find("[ERROR] " + c.reason + "\n"), std::string::npos) << c.reason << "\n" << log;
        EXPECT_EQ(log.find("[ERROR]"), log.rfind("[ERROR]")) << "one line only: " << log;
    }
}

TEST_F(SoundFile, WithoutAudioTheFileIsStillReadAndTheSoundStaysSilent)
{
    writeProbe(WavLayout {});
    Sound probe("probe");
    CaptureStdout capture;
    loadSound(probe);
    const std::string log = capture.finish();
    EXPECT_NE(log.find("[INFO] Loading sound 'probe' ...\n"), std::string::npos) << log;
    EXPECT_EQ(probe.buffer, 0u);
    // Loading enters the sound in the table by address, even though no audio buffer was made.
    EXPECT_EQ(&Sound::byName("probe"), &probe);
    // Neither call has an assertion: the test passes when both return with a buffer of 0.
    playSound(probe);
    playSound(probe, { 1, 2, 3 }, { 0, 0, 0 }, 1.0f, 1.0f);
}

TEST_F(SoundFile, LoadFailuresStopTheProgramWithTheirReason)
{
    struct Case {
        const char* what;
        std::optional<WavLayout> file; // none: no file at all
        std::vector<std::string> logged;
        // The length the file is made to have, without disk, when it is not 0.
        uint64_t grownTo = 0;
    };
    WavLayout fact;
    fact.chunksBeforeData = { { "fact", "abcd" } };
    WavLayout truncated;
    // 40 is below the file's 52 bytes, so the header reader accepts it; the failure comes later,
    // when only 8 bytes follow the header.
    truncated.declaredDataSize = 40; // the file has 52 bytes, of which 8 are samples
    WavLayout negative;
    // The lowest signed 32-bit value, which the reader reports as -2147483648.
    negative.declaredDataSize = 0x80000000u;
    WavLayout deep;
    // The header reader accepts this depth; it is loadSound that refuses the format, as it does
    // the three channels below.
    deep.bitsPerSample = 24;
    WavLayout threeChannels;
    threeChannels.channels = 3;
    const std::string probePath = (assets / "sounds" / "probe.wav").string();
    const Case cases[] = {
        { "missing", std::nullopt, { "[ERROR] [CRASH] Failed to open sound file '" + probePath + "'\n" } },
        { "fact chunk", fact,
            { "[ERROR] file is not a valid WAVE file (encountered 'fact' header when expecting 'data')\n",
                "[ERROR] [CRASH] Failed to load the WAV header!\n" } },
        { "short data", truncated, { "[ERROR] [CRASH] Failed to read the audio data\n" } },
        { "negative size", negative,
            { "[ERROR] invalid data size (-2147483648)\n", "[ERROR] [CRASH] Failed to load the WAV header!\n" } },
        { "24 bits", deep, { "[ERROR] [CRASH] Unsupported audio format (channels=1, bitsPerSample=24)\n" } },
        { "3 channels", threeChannels,
            { "[ERROR] [CRASH] Unsupported audio format (channels=3, bitsPerSample=16)\n" } },
        { "larger than any sound", WavLayout {},
            { "[ERROR] [CRASH] The sound file '" + probePath
                + "' is larger than 16 MiB, more than any sound of the game takes\n" },
            uint64_t(17) << 20 },
    };
    for (const Case& c : cases) {
        // Clears the previous case's file, which the "missing" case depends on. Removing a file
        // that is not there is no error.
        std::filesystem::remove(probePath);
        if (c.file)
            writeProbe(*c.file);
        // Used by the last case alone: 17 << 20 bytes is 17 MiB, one more than the limit. The
        // front of the file is still a valid WAV, so the length is all that can be refused.
        if (c.grownTo != 0)
            std::filesystem::resize_file(probePath, c.grownTo);
        // The lambda captures nothing; the child finds the file through the assets directory set
        // in SetUp.
        const ChildCrash result = runInChildExpectingCrash([] {
            Sound probe("probe");
            loadSound(probe);
        });
        EXPECT_TRUE(result.aborted) << c.what;
        // Each search starts where the last match began, so the lines must appear in the listed
        // order. After a miss, at is npos and the remaining searches miss too.
        size_t at = 0;
        for (const std::string& line : c.logged) {
            at = result.log.find(line, at);
            EXPECT_NE(at, std::string::npos) << c.what << ": " << line << "\n" << result.log;
        }
    }
}

} // namespace quarrytide
