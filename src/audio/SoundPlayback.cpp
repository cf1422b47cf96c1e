/*
 * Turns a WAV file into an OpenAL buffer and plays loaded sounds through pooled voices. loadSound
 * reads the whole file into memory, loadWavHeader walks it up to the first sample byte, and
 * loadSound then takes exactly dataSize bytes from there and uploads them. Header faults are
 * logged and returned as false, which loadSound turns into a crash. The playSound overloads borrow
 * a voice, set it up and start it by giving it the sound.
 */
#include "audio/SoundPlayback.h"

#include <optional>
#include <sstream>
#include <type_traits>
#include <vector>

#include "audio/AudioSource.h"
#include "audio/OpenAlFunctions.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"

namespace quarrytide {

namespace {
// Builds the value from the last byte down to the first, so the result does not depend on the
// machine's byte order: the bytes 44 AC 00 00 give 0xAC44, which is 44100. A short read returns
// false and leaves value as it was.
template <typename T> bool readLittleEndian(std::istream& file, T& value)
{
    unsigned char bytes[sizeof(T)];
    if (!file.read(reinterpret_cast<char*>(bytes), sizeof(T)))
        return false;
    std::make_unsigned_t<T> bits = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        bits = static_cast<std::make_unsigned_t<T>>((bits << 8) | bytes[i]);
    value = static_cast<T>(bits);
    return true;
}

// The four characters have no end zero, so callers compare them through a std::string of explicit
// length 4.
bool readChunkId(std::istream& file, char (&id)[4]) { return static_cast<bool>(file.read(id, 4)); }

// Returns false in every case, so a caller can log and fail in one return statement.
bool headerFailure(const std::string& reason)
{
    Log::error(reason);
    return false;
}

// The whole length of the stream, or nothing when it cannot be measured.
std::optional<uint64_t> streamLength(std::istream& file)
{
    const std::istream::pos_type position = file.tellg();
    if (position < 0)
        return std::nullopt;
    file.seekg(0, std::ios::end);
    const std::istream::pos_type end = file.tellg();
    // Puts the stream back where it was, since the caller goes on to read the samples from this
    // position.
    file.seekg(position);
    if (end < 0 || !file)
        return std::nullopt;
    return static_cast<uint64_t>(end);
}

// The game's sounds are a few seconds long, well under 1 MiB each.
constexpr uint64_t maxSoundFileBytes = uint64_t(16) << 20;

// Covers mono and stereo at 8 or 16 bits; another pairing, such as 2 channels at 24 bits, gives
// nothing and makes loadSound stop.
std::optional<ALenum> openALFormat(uint16_t channels, uint16_t bitsPerSample)
{
    if (channels == 1 && bitsPerSample == 8)
        return AL_FORMAT_MONO8;
    if (channels == 1 && bitsPerSample == 16)
        return AL_FORMAT_MONO16;
    if (channels == 2 && bitsPerSample == 8)
        return AL_FORMAT_STEREO8;
    if (channels == 2 && bitsPerSample == 16)
        return AL_FORMAT_STEREO16;
    return std::nullopt;
}
} // namespace

bool loadWavHeader(
    std::istream& file, uint16_t& channels, int32_t& sampleRate, uint16_t& bitsPerSample, int32_t& dataSize)
{
    char id[4];
    if (!readChunkId(file, id))
        return headerFailure("could not read RIFF");
    if (std::string(id, 4) != "RIFF")
        return headerFailure("file is not a valid WAVE file (header doesn't begin with RIFF)");
    // Read only to move past it; the data size is later checked against the stream's measured
    // length instead.
    uint32_t fileSize = 0;
    if (!readLittleEndian(file, fileSize))
        return headerFailure("could not read size of file");
    if (!readChunkId(file, id))
        return headerFailure("could not read WAVE");
    if (std::string(id, 4) != "WAVE")
        return headerFailure("file is not a valid WAVE file (header doesn't contain WAVE)");
    if (!readChunkId(file, id))
        return headerFailure("could not read fmt/0");
    uint32_t formatSize = 0;
    if (!readLittleEndian(file, formatSize))
        return headerFailure("could not read the fmt chunk size");
    // The fields read below take 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes. A smaller size would also make
    // the unsigned formatSize - 16 wrap round to a huge count.
    if (formatSize < 16)
        return headerFailure(formatString("size of 'fmt' is too small ($+)", formatSize));
    uint16_t audioFormat = 0;
    if (!readLittleEndian(file, audioFormat))
        return headerFailure("could not read PCM");
    if (!readLittleEndian(file, channels))
        return headerFailure("could not read number of channels");
    if (!readLittleEndian(file, sampleRate))
        return headerFailure("could not read sample rate");
    uint32_t byteRate = 0;
    if (!readLittleEndian(file, byteRate))
        return headerFailure("could not read (sampleRate * bitsPerSample * channels) / 8");
    uint16_t blockAlignment = 0;
    if (!readLittleEndian(file, blockAlignment))
        return headerFailure("could not read dafaq");
    if (!readLittleEndian(file, bitsPerSample))
        return headerFailure("could not read bits per sample");
    // Skips what a longer fmt chunk carries after the known fields: a size of 18 skips 2 bytes, a
    // size of 16 none.
    file.ignore(formatSize - 16);

    if (!readChunkId(file, id))
        return headerFailure("could not read data chunk header");
    // Chunks with an upper-case id (LIST and the like) carry nothing the sound needs.
    while (id[0] >= 'A' && id[0] <= 'Z') {
        uint32_t chunkSize = 0;
        if (!readLittleEndian(file, chunkSize))
            return headerFailure("error while reading chunks");
        // A size that runs past the end is not an error here, but the read of the next chunk id
        // then fails, so the loop cannot run on.
        file.ignore(chunkSize);
        if (!readChunkId(file, id))
            return headerFailure("could not read data chunk header");
    }
    if (std::string(id, 4) != "data")
        return headerFailure(formatString(
            "file is not a valid WAVE file (encountered '$+' header when expecting 'data')", std::string(id, 4)));
    if (!readLittleEndian(file, dataSize))
        return headerFailure("could not read data size");

    // The data size decides an allocation, so a size that no file of this length can hold is
    // refused here like any other malformed header.
    if (dataSize < 0)
        return headerFailure(formatString("invalid data size ($+)", dataSize));
    const std::optional<uint64_t> length = streamLength(file);
    // The whole length includes the headers, so this is an upper bound only: with 44 header bytes
    // and 1000 sample bytes, a size of 1020 passes against 1044 and the short read in loadSound
    // catches it. A stream that cannot be measured skips the test.
    if (length && static_cast<uint64_t>(dataSize) > *length)
        return headerFailure(formatString("data size ($+) is larger than the file ($+ bytes)", dataSize, *length));
    return true;
}

void loadSound(Sound& sound)
{
    Log::info(formatString("Loading sound '$+' ...", sound.name));
    // The table holds a pointer, so the sound must live as long as its entry; a second sound of
    // the same name takes over the entry.
    Sound::soundTable[sound.name] = &sound;

    const std::string path = formatString("$+/sounds/$+.wav", envVars.assetsDir, sound.name);
    // The data is read whole into memory: a file no sound of the game comes near is refused unread.
    std::vector<uint8_t> bytes;
    switch (readFileWithin(path, maxSoundFileBytes, bytes)) {
    case FileReadResult::Ok:
        break;
    case FileReadResult::Failed:
        // No break is needed after these cases, because crash stops the program.
        crash(formatString("Failed to open sound file '$+'", path));
    case FileReadResult::TooLarge:
        crash(formatString("The sound file '$+' is larger than $+ MiB, more than any sound of the game takes", path,
            maxSoundFileBytes >> 20));
    case FileReadResult::NotRegular:
        crash(formatString("The sound file '$+' $+", path, notRegularFileText));
    }
    std::istringstream file(std::string(bytes.begin(), bytes.end()));
    bytes.clear();
    uint16_t channels = 0;
    int32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    int32_t dataSize = 0;
    if (!loadWavHeader(file, channels, sampleRate, bitsPerSample, dataSize))
        crash("Failed to load the WAV header!");
    // loadWavHeader has refused negative sizes, so the cast keeps the value.
    std::vector<char> samples(static_cast<size_t>(dataSize));
    if (!file.read(samples.data(), dataSize))
        crash("Failed to read the audio data");

    // Without a context alGenBuffers writes nothing and the buffer stays 0, which
    // AudioSource::setSound treats as silence.
    ALuint newBuffer = 0;
    openal::alGenBuffers(1, &newBuffer);
    sound.buffer = newBuffer;
    const std::optional<ALenum> format = openALFormat(channels, bitsPerSample);
    if (!format)
        crash(formatString("Unsupported audio format (channels=$+, bitsPerSample=$+)", channels, bitsPerSample));
    // OpenAL copies the samples during this call, so the local vector may go afterwards.
    openal::alBufferData(sound.buffer, *format, samples.data(), dataSize, sampleRate);
}

// No position is set, so the borrowed voice stays unpositioned and is heard at the listener.
void playSound(Sound& sound) { AudioSource::borrowFromPool()->setSound(sound); }

void playSound(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain)
{
    AudioSource* const source = AudioSource::borrowFromPool();
    source->setPosition(position);
    source->setVelocity(velocity);
    source->setPitch(pitch);
    source->setGain(gain);
    // Comes last because it starts the voice: any earlier, the sound would begin with the reset
    // position, pitch and gain.
    source->setSound(sound);
}

} // namespace quarrytide
