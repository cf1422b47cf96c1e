/*
 * Plays generated sounds through the audio code and reads the outcome back with OpenAL's own
 * getters, so the checks see what the library holds as well as what the wrapper recorded. The
 * fixture points the global assets directory at a temporary one, starts audio and loads two sounds
 * before a test, then shuts audio down and restores the directory. The Sound objects, the sound
 * table and the source pool are static and shared by the tests. Those that count pool entries
 * expect an empty pool at the start, so shutdown has to clear it. The last test stands outside the
 * fixture because it needs audio to fail to start.
 */
#include "audio/AudioManager.h"

#include <AL/al.h>

#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#include "app/Settings.h"
#include "audio/AudioSource.h"
#include "audio/SoundPlayback.h"
#include "foundation/Utilities.h"
#include "support/CaptureStdout.h"
#include "support/TempDir.h"
#include "support/WavFile.h"

namespace quarrytide {

namespace {
// Starts from -1, which OpenAL never accepts as a gain, so a query that fails and leaves the
// variable alone can't pass for a real value.
float listenerGain()
{
    float gain = -1;
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}

float sourceFloat(const AudioSource& source, ALenum parameter)
{
    float value = -1;
    alGetSourcef(source.source, parameter, &value);
    return value;
}

// Serves for flags and buffer names too; -1 is neither AL_TRUE, AL_FALSE nor a buffer's name, so a
// failed query fails the comparison.
int sourceInt(const AudioSource& source, ALenum parameter)
{
    ALint value = -1;
    alGetSourcei(source.source, parameter, &value);
    return value;
}

// All three components start at -1, so a failed query can't be mistaken for the zero vector that
// an unpositioned source must have.
glm::vec3 sourceVector(const AudioSource& source, ALenum parameter)
{
    glm::vec3 value { -1 };
    alGetSource3f(source.source, parameter, &value.x, &value.y, &value.z);
    return value;
}

// Audio on OpenAL's null device, with two one-second sounds loaded from generated files.
class Audio : public ::testing::Test {
protected:
    // The directory is switched before the sounds load, because loadSound reads from it. The
    // start-up log is kept for the test that inspects it, and if audio is off the assertion ends
    // the setup and the test body is skipped.
    void SetUp() override
    {
        savedAssetsDir = envVars.assetsDir;
        envVars.assetsDir = assets.path().string();
        CaptureStdout capture;
        AudioManager::init();
        initLog = capture.finish();
        ASSERT_TRUE(AudioManager::isAudioEnabled()) << initLog;
        load(Sound::explosion);
        load(Sound::buttonClick);
    }
    // Runs after a failed SetUp as well. The directory and settings are global, so they are put
    // back for whatever test comes next.
    void TearDown() override
    {
        AudioManager::shutdown();
        envVars.assetsDir = savedAssetsDir;
        settings.masterVolume = 100;
    }

    // Writes a tone under the sound's own name and loads it. 8000 samples at 8000 Hz last one
    // second, long enough for a source to be still playing when a test checks it. The assertion at
    // the end leaves only this helper, not its caller.
    void load(Sound& sound)
    {
        WavLayout wav;
        wav.sampleRate = 8000;
        wav.samples = toneSamples(1, 16, 8000);
        writeWav(assets / "sounds" / (sound.name + ".wav"), wav);
        CaptureStdout capture;
        loadSound(sound);
        capture.finish();
        ASSERT_NE(sound.buffer, 0u);
    }

    TempDir assets;
    std::string savedAssetsDir;
    std::string initLog;
};
} // namespace

TEST_F(Audio, InitLogsOnceAndTheMasterVolumeSetsTheListenerGain)
{
    EXPECT_NE(initLog.find("[INFO] Audio manager initialized.\n"), std::string::npos) << initLog;
    EXPECT_EQ(initLog.find("[ERROR]"), std::string::npos) << initLog;
    // The gain is the volume divided by 100, and it isn't capped at 1: 250 gives 2.5.
    const std::pair<int, float> volumes[] = { { 100, 1.0f }, { 50, 0.5f }, { 0, 0.0f }, { 250, 2.5f } };
    for (const auto& [volume, gain] : volumes) {
        AudioManager::update(volume);
        EXPECT_FLOAT_EQ(listenerGain(), gain) << volume;
    }
}

TEST_F(Audio, ListenerFollowsThePlayer)
{
    AudioManager::updateListener({ 1, 2, 3 }, { 0.5f, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 });
    glm::vec3 position, velocity;
    alGetListener3f(AL_POSITION, &position.x, &position.y, &position.z);
    alGetListener3f(AL_VELOCITY, &velocity.x, &velocity.y, &velocity.z);
    float orientation[6] = {};
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(position, glm::vec3(1, 2, 3));
    EXPECT_EQ(velocity, glm::vec3(0.5f, 0, 0));
    // OpenAL stores the orientation as six floats, the forward vector and then the up vector. The
    // values passed differ from OpenAL's defaults, so an update that did nothing would show.
    EXPECT_EQ(std::vector<float>(orientation, orientation + 6), (std::vector<float> { 0, 1, 0, 0, 0, 1 }));
}

TEST_F(Audio, LoadedBufferMatchesTheFile)
{
    struct Layout {
        uint16_t channels;
        uint16_t bits;
    };
    for (const Layout layout : { Layout { 1, 8 }, Layout { 1, 16 }, Layout { 2, 8 }, Layout { 2, 16 } }) {
        WavLayout wav;
        wav.channels = layout.channels;
        wav.bitsPerSample = layout.bits;
        // Differs from the fixture's 8000 Hz, so the frequency check shows that the rate comes
        // from the file.
        wav.sampleRate = 11025;
        wav.samples = toneSamples(layout.channels, layout.bits, 100);
        writeWav(assets / "sounds" / "probe.wav", wav);
        Sound probe("probe");
        CaptureStdout capture;
        loadSound(probe);
        capture.finish();
        // The table refers to the Sound object itself, and this one dies at the end of the
        // iteration, so its entry must go first.
        Sound::soundTable.erase("probe");
        ALint channels = 0, bits = 0, frequency = 0, size = 0;
        alGetBufferi(probe.buffer, AL_CHANNELS, &channels);
        alGetBufferi(probe.buffer, AL_BITS, &bits);
        alGetBufferi(probe.buffer, AL_FREQUENCY, &frequency);
        alGetBufferi(probe.buffer, AL_SIZE, &size);
        EXPECT_EQ(channels, layout.channels);
        EXPECT_EQ(bits, layout.bits);
        EXPECT_EQ(frequency, 11025);
        // AL_SIZE is in bytes and covers the sample data alone, without the WAV header.
        EXPECT_EQ(size, static_cast<ALint>(wav.samples.size()));
    }
}

TEST_F(Audio, EveryNamedSoundLoadsIntoTheTable)
{
    for (Sound* sound : Sound::namedSounds) {
        WavLayout wav;
        wav.samples = toneSamples(1, 16, 16);
        writeWav(assets / "sounds" / (sound->name + ".wav"), wav);
    }
    CaptureStdout capture;
    for (Sound* sound : Sound::namedSounds)
        loadSound(*sound);
    capture.finish();
    for (Sound* sound : Sound::namedSounds) {
        EXPECT_NE(sound->buffer, 0u) << sound->name;
        // Compares addresses: the table must give back the very object that was loaded, not a copy
        // with the same name.
        EXPECT_EQ(&Sound::byName(sound->name), sound);
    }
    EXPECT_TRUE(Sound::byName("").isNone());
}

TEST_F(Audio, OneShotsShareThePoolAndReuseTheFirstFinishedSource)
{
    playSound(Sound::explosion);
    playSound(Sound::buttonClick);
    ASSERT_EQ(AudioSource::pool.size(), 2u);
    EXPECT_TRUE(AudioSource::pool[0].isPlaying());
    EXPECT_TRUE(AudioSource::pool[1].isPlaying());
    EXPECT_EQ(AudioSource::pool[0].sound, &Sound::explosion);
    EXPECT_EQ(AudioSource::pool[1].sound, &Sound::buttonClick);

    // Both sources are still busy, so the pool grows to three, even though this sound is already
    // playing on the first.
    playSound(Sound::explosion);
    ASSERT_EQ(AudioSource::pool.size(), 3u);

    // With sources 1 and 2 stopped, the next sound must take 1, the lower index, leaving 2 silent
    // and the pool at three.
    alSourceStop(AudioSource::pool[1].source);
    alSourceStop(AudioSource::pool[2].source);
    playSound(Sound::buttonClick);
    EXPECT_EQ(AudioSource::pool.size(), 3u);
    EXPECT_EQ(AudioSource::pool[1].sound, &Sound::buttonClick);
    EXPECT_TRUE(AudioSource::pool[1].isPlaying());
    EXPECT_FALSE(AudioSource::pool[2].isPlaying());
}

TEST_F(Audio, PositionedOneShotAndThenAnUnpositionedOneOnTheSameSource)
{
    playSound(Sound::explosion, { 10, 20, 30 }, { 1, 0, 0 }, 1.5f, 0.25f);
    ASSERT_EQ(AudioSource::pool.size(), 1u);
    // This reference stays valid only while the pool doesn't grow, which the second size check
    // below confirms.
    const AudioSource& source = AudioSource::pool[0];
    EXPECT_TRUE(source.positioned);
    EXPECT_EQ(sourceVector(source, AL_POSITION), glm::vec3(10, 20, 30));
    EXPECT_EQ(sourceVector(source, AL_VELOCITY), glm::vec3(1, 0, 0));
    EXPECT_FLOAT_EQ(sourceFloat(source, AL_PITCH), 1.5f);
    EXPECT_FLOAT_EQ(sourceFloat(source, AL_GAIN), 0.25f);
    EXPECT_FLOAT_EQ(sourceFloat(source, AL_ROLLOFF_FACTOR), 0.5f);
    EXPECT_EQ(sourceInt(source, AL_SOURCE_RELATIVE), AL_FALSE);
    EXPECT_EQ(sourceInt(source, AL_BUFFER), static_cast<int>(Sound::explosion.buffer));
    EXPECT_TRUE(source.isPlaying());

    // Frees the source; were it still playing, the next sound would get a new one and the reset
    // would go untested.
    alSourceStop(source.source);
    playSound(Sound::buttonClick);
    ASSERT_EQ(AudioSource::pool.size(), 1u);
    EXPECT_FALSE(source.positioned);
    EXPECT_EQ(sourceVector(source, AL_POSITION), glm::vec3(0));
    EXPECT_EQ(sourceVector(source, AL_VELOCITY), glm::vec3(0));
    EXPECT_FLOAT_EQ(sourceFloat(source, AL_PITCH), 1.0f);
    EXPECT_FLOAT_EQ(sourceFloat(source, AL_GAIN), 1.0f);
    // No rolloff, a zero position and a position relative to the listener together make the sound
    // equally loud wherever the player is. Whatever the positioned sound set must be undone here,
    // or it would leak into this one.
    EXPECT_FLOAT_EQ(sourceFloat(source, AL_ROLLOFF_FACTOR), 0.0f);
    EXPECT_EQ(sourceInt(source, AL_SOURCE_RELATIVE), AL_TRUE);
    EXPECT_EQ(sourceInt(source, AL_BUFFER), static_cast<int>(Sound::buttonClick.buffer));
}

TEST_F(Audio, LoopingVoiceIsNotRestartedBySameSoundAndStopsOnNone)
{
    AudioSource voice(true);
    EXPECT_EQ(sourceInt(voice, AL_LOOPING), AL_TRUE);
    voice.setSound(Sound::explosion);
    ASSERT_TRUE(voice.isPlaying());
    // Jumps to the middle of the one-second sound. A restart would put the offset back near 0, so
    // an offset of at least 0.5 proves that playback went on.
    alSourcef(voice.source, AL_SEC_OFFSET, 0.5f);
    voice.setSound(Sound::explosion);
    EXPECT_TRUE(voice.isPlaying());
    EXPECT_GE(sourceFloat(voice, AL_SEC_OFFSET), 0.5f);

    voice.setSound(Sound::NONE);
    EXPECT_FALSE(voice.isPlaying());
    EXPECT_EQ(voice.sound, &Sound::NONE);
}

TEST_F(Audio, OneShotVoiceRestartsTheSameSound)
{
    AudioSource voice(false);
    voice.setSound(Sound::explosion);
    alSourcef(voice.source, AL_SEC_OFFSET, 0.5f);
    voice.setSound(Sound::explosion);
    EXPECT_TRUE(voice.isPlaying());
    // The opposite of the looping voice: setting the same sound again rewinds it, so the offset
    // falls from 0.5 to near 0.
    EXPECT_LT(sourceFloat(voice, AL_SEC_OFFSET), 0.5f);
}

TEST_F(Audio, MovedSourceKeepsTheVoiceAndTheOldOneDeletesNothing)
{
    AudioSource first(true);
    first.setPosition({ 1, 1, 1 });
    first.setSound(Sound::explosion);
    const uint32_t name = first.source;
    AudioSource second(std::move(first));
    // The old object gives up its OpenAL name, so when both are destroyed at the end of the test
    // the source is deleted once.
    EXPECT_EQ(first.source, 0u);
    EXPECT_EQ(second.source, name);
    EXPECT_EQ(second.sound, &Sound::explosion);
    EXPECT_TRUE(second.looping);
    // Setting a position alone doesn't mark a voice as positioned, and the move carries that over.
    EXPECT_FALSE(second.positioned);
    EXPECT_TRUE(second.isPlaying());
}

// The child exits with 0 only if audio is off, the probe got no buffer, the success line is absent
// and no second error was logged; the pattern then demands the one error about the device.
// Updating, loading, playing and shutting down must therefore all run quietly without a device.
TEST(AudioDeathTest, WithoutADeviceAudioIsOffAndEverythingElseRuns)
{
    // In this style the child starts the test program afresh and runs this test from its top, so
    // it writes its own probe file before reaching the death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir assets;
    envVars.assetsDir = assets.path().string();
    WavLayout wav;
    wav.samples = toneSamples(2, 8, 64);
    wav.channels = 2;
    wav.bitsPerSample = 8;
    writeWav(assets / "sounds" / "probe.wav", wav);

    // OpenAL reads its driver list when the first device is opened, so the fresh process of the
    // death test sees a list without any usable driver.
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "nosuchdriver", 1);
            CaptureStdout capture;
            AudioManager::init();
            AudioManager::update(100);
            Sound probe("probe");
            loadSound(probe);
            playSound(probe);
            playSound(probe, { 1, 2, 3 }, { 0, 0, 0 }, 1, 1);
            AudioManager::shutdown();
            const std::string log = capture.finish();
            std::cerr << log;
            const bool silent = !AudioManager::isAudioEnabled() && probe.buffer == 0;
            const bool oneLine = log.find("Audio manager initialized.") == std::string::npos
                && log.find("[ERROR]") == log.rfind("[ERROR]");
            std::exit(silent && oneLine ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "\\[ERROR\\] alcOpenDevice failed: audio will be disabled\n");
}

} // namespace quarrytide
