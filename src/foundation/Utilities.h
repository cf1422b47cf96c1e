#pragma once
// Small helpers shared across the engine: text trimming and UTF-8 stepping, temperatures, data
// sizes and play time as text, world-name checks, the dump directory, zlib compression of byte
// vectors, and the process-wide environment settings.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrytide {

// Temperatures are whole kelvins everywhere; the scale only matters for display.
enum class TemperatureScale : int32_t {
    Kelvin = 0,
    Celsius = 1,
    Fahrenheit = 2,
};

// What the environment of the process changes: where assets come from and whether terrain
// generation writes its noise dumps. Session start-up may replace both.
struct EnvVars {
    std::string assetsDir = "assets";
    bool dumpTerrainNoise = false;
};

// Constant-initialised, so both hold their defaults before any code of the process runs.
extern EnvVars envVars;

// Empty until the first getDumpPath call, then this process's own dump directory.
extern std::string dumpDir;

// A text a peer sent (a chat line, a pin name, any name), as it may be kept, shown and logged: up
// to its first 0 byte, with every control character turned into a space. Line feeds would break
// a line, the colour escape would recolour what others see, and the rest would reach files,
// logs and terminals.
std::string cleanPeerText(std::string_view bytes);
// Whether a byte is an ASCII control character (below 0x20, or DEL).
bool isControlByte(char byte);

// Copy of text without leading and trailing blanks, tabs, line feeds and carriage returns.
std::string trim(const std::string& text);

// Decodes the code point at pos (which must be below text.size()) and moves pos past it.
// Malformed or cut-short sequences give U+FFFD and advance by one byte.
uint32_t utf8read(const std::string& text, uint64_t& pos);

// Moves pos by count code points (backward when negative), stopping at either end of text.
void utf8move(const std::string& text, uint64_t& pos, int32_t count);

// Reads a base-10 signed 32-bit number the way the standard text-to-integer conversion does:
// leading white space, an optional sign and digits; whatever follows the digits is ignored.
// Empty when no digit starts the number or the value does not fit.
std::optional<int32_t> parseLeadingInt32(const std::string& text);

std::string formatTemperature(int32_t kelvin, TemperatureScale scale);
// In the user's preferred scale, which the session hands down from its settings.
std::string formatTemperature(int32_t kelvin);
// The scale that formatTemperature(kelvin) uses; celsius until the session sets it. Any thread.
void setPreferredTemperatureScale(TemperatureScale scale);
TemperatureScale getPreferredTemperatureScale();
// "K", "C" or "F".
std::string getTemperatureScaleEnumName(TemperatureScale scale);
// "K" and "F" pick their scales; every other text gives celsius.
TemperatureScale getTemperatureScaleByEnumName(const std::string& name);

// The byte count in a binary unit, e.g. "1.5 KB".
std::string formatDataSize(uint64_t bytes);
// Play time at 60 ticks per second, e.g. "1h:02m:03s".
std::string formatTicks(uint64_t ticks);

// The longest world name in bytes: its file name "<name>.quarrytide" must fit the longest name
// the file system of the worlds folder allows (255 bytes on Linux's usual ones).
size_t getMaxWorldNameBytes();

// Why name cannot be used for a new world, or the empty text when it can: empty or only spaces,
// a slash or backslash, too long for a file name, or taken.
std::string getWorldNameError(std::string name);

// Path of a dump file in this process's dump directory ("dumps/<unique id>"), which is
// created on first use. A directory that cannot be created is logged as an error; the paths
// then point into the missing directory, where no file can be opened.
std::string getDumpPath(const std::string& name);

// Replaces out with the zlib (RFC 1950) stream of in at the given level (0 to 9, -1 default).
// Level 9 comes from libdeflate, the others from zlib; zlib reads either.
void compressBytes(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int32_t level);

// The most bytes that compressLevel9Into makes of size input bytes.
size_t compressBoundLevel9(size_t size);
// Writes the level-9 zlib stream of the size bytes at in to out, which has room for capacity
// bytes, with the calling thread's compressor; the stream's length, or 0 when it does not fit. The
// same stream as compressBytes at level 9, for callers that place many streams in one buffer.
size_t compressLevel9Into(const uint8_t* in, size_t size, uint8_t* out, size_t capacity);

// How an inflation ended.
enum class UncompressResult {
    Ok,
    // The stream is damaged or cut short.
    Corrupt,
    // The stream inflates to more than the limit; inflation stopped there.
    TooLarge,
};

// Inflates the zlib stream in into out, to at most maxSize bytes: a stream that inflates to more
// is refused as soon as its output passes the limit, so a tiny stream cannot take all memory.
// Every caller passes the most a sound stream of its kind inflates to. Limits up to
// onePassInflateLimit inflate in one libdeflate pass into a buffer the calling thread keeps;
// larger ones inflate with zlib into out, which grows as the output does without the inflation
// ever starting over. Bytes after the end of the stream are not read; out is left empty unless
// the result is Ok.
UncompressResult uncompressWithin(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t maxSize);

// uncompressWithin, true when it gives Ok.
bool uncompressBytes(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t maxSize);

// The largest limit that uncompressWithin inflates in one pass.
inline constexpr size_t onePassInflateLimit = size_t(1) << 20;

// How readFileWithin went.
enum class FileReadResult {
    Ok,
    // It could not be opened or read; errno says why.
    Failed,
    TooLarge,
    // A FIFO, a device, a folder or a socket stands at the path: refused unread.
    NotRegular,
};

// The reason readFileWithin gives for refusing a file that is not a regular file, to follow the
// file's name: "is not a regular file (a FIFO, a device or a folder)".
inline constexpr const char* notRegularFileText = "is not a regular file (a FIFO, a device or a folder)";

// Reads the whole regular file at path into out, with no stream buffer between, and never waits
// for what stands at the path: anything else (a FIFO that no one writes, a terminal) is refused
// as NotRegular before it is read. Failed when it cannot be opened or read; TooLarge, before
// anything is read, when it holds more than maxSize bytes. A file that shrank since it was opened
// gives what it holds now.
FileReadResult readFileWithin(const std::string& path, uint64_t maxSize, std::vector<uint8_t>& out);

} // namespace quarrytide
