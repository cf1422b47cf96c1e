#include "foundation/Utilities.h"

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include <libdeflate.h>
#include <zlib.h>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/UniqueID.h"

namespace quarrytide {

// g++ builds both at compile time and constinit holds it to that. clang 14 (the fuzzing build)
// cannot evaluate this standard library's std::string at compile time; there they are built
// before main like any other global.
#if defined(__clang__) && __clang_major__ < 15
#define QUARRYTIDE_STRING_CONSTINIT
#else
#define QUARRYTIDE_STRING_CONSTINIT constinit
#endif

QUARRYTIDE_STRING_CONSTINIT EnvVars envVars;
QUARRYTIDE_STRING_CONSTINIT std::string dumpDir;

namespace {
bool isTrimmed(char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// White space as the C locale's isspace sees it, without depending on the current locale.
bool isNumberSpace(char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }
} // namespace

bool isControlByte(char byte) { return static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F; }

std::string cleanPeerText(std::string_view bytes)
{
    std::string text(bytes.substr(0, bytes.find('\0')));
    std::replace_if(text.begin(), text.end(), isControlByte, ' ');
    return text;
}

std::string trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

uint32_t utf8read(const std::string& text, uint64_t& pos)
{
    constexpr uint32_t replacement = 0xFFFD;
    const auto byteAt = [&](uint64_t index) { return static_cast<unsigned char>(text[index]); };
    // True when count continuation bytes follow pos inside the text.
    const auto followedBy = [&](uint64_t count) {
        if (pos + count >= text.size())
            return false;
        for (uint64_t i = 1; i <= count; ++i) {
            if (!isContinuation(byteAt(pos + i)))
                return false;
        }
        return true;
    };

    const unsigned char lead = byteAt(pos);
    if (lead < 0x80) {
        pos += 1;
        return lead;
    }
    if (lead >= 0xC0 && lead <= 0xDF && followedBy(1)) {
        const uint32_t code = ((lead & 0x1Fu) << 6) | (byteAt(pos + 1) & 0x3Fu);
        pos += 2;
        return code;
    }
    if (lead >= 0xE0 && lead <= 0xEF && followedBy(2)) {
        const uint32_t code = ((lead & 0x0Fu) << 12) | ((byteAt(pos + 1) & 0x3Fu) << 6) | (byteAt(pos + 2) & 0x3Fu);
        pos += 3;
        return code;
    }
    if (lead >= 0xF0 && lead <= 0xF7 && followedBy(3)) {
        const uint32_t code = ((lead & 0x07u) << 18) | ((byteAt(pos + 1) & 0x3Fu) << 12)
            | ((byteAt(pos + 2) & 0x3Fu) << 6) | (byteAt(pos + 3) & 0x3Fu);
        pos += 4;
        return code;
    }
    pos += 1;
    return replacement;
}

void utf8move(const std::string& text, uint64_t& pos, int32_t count)
{
    const auto continuationAt = [&](uint64_t index) { return isContinuation(static_cast<unsigned char>(text[index])); };
    for (; count > 0 && pos < text.size(); --count) {
        ++pos;
        while (pos < text.size() && continuationAt(pos))
            ++pos;
    }
    for (; count < 0 && pos > 0; ++count) {
        --pos;
        while (pos > 0 && continuationAt(pos))
            --pos;
    }
}

std::optional<int32_t> parseLeadingInt32(const std::string& text)
{
    size_t index = 0;
    while (index < text.size() && isNumberSpace(text[index]))
        ++index;
    bool negative = false;
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
        negative = text[index] == '-';
        ++index;
    }
    const size_t firstDigit = index;
    int64_t magnitude = 0;
    for (; index < text.size() && text[index] >= '0' && text[index] <= '9'; ++index) {
        magnitude = magnitude * 10 + (text[index] - '0');
        if (magnitude > int64_t(INT32_MAX) + 1)
            return std::nullopt; // out of range, whatever digits follow
    }
    if (index == firstDigit)
        return std::nullopt;
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::string formatTemperature(int32_t kelvin, TemperatureScale scale)
{
    switch (scale) {
    case TemperatureScale::Kelvin:
        return formatString("$+ K", kelvin);
    case TemperatureScale::Celsius:
        return formatString("$+ \xC2\xB0"
                            "C",
            int64_t(kelvin) - 273);
    case TemperatureScale::Fahrenheit: {
        // Single-precision inputs and factor, double-precision arithmetic, a single-precision
        // result rounded half away from zero: the shown values must stay exactly these.
        const double fahrenheit = (double(float(kelvin)) - 273.15) * double(1.8f) + 32.0;
        const float rounded = std::round(float(fahrenheit));
        return formatString("$+ \xC2\xB0"
                            "F",
            rounded);
    }
    }
    crash("Invalid case.");
}

namespace {
std::atomic<TemperatureScale> preferredTemperatureScale { TemperatureScale::Celsius };
} // namespace

void setPreferredTemperatureScale(TemperatureScale scale) { preferredTemperatureScale = scale; }

TemperatureScale getPreferredTemperatureScale() { return preferredTemperatureScale; }

std::string formatTemperature(int32_t kelvin) { return formatTemperature(kelvin, preferredTemperatureScale); }

std::string getTemperatureScaleEnumName(TemperatureScale scale)
{
    switch (scale) {
    case TemperatureScale::Kelvin:
        return "K";
    case TemperatureScale::Celsius:
        return "C";
    case TemperatureScale::Fahrenheit:
        return "F";
    }
    crash("Invalid case.");
}

TemperatureScale getTemperatureScaleByEnumName(const std::string& name)
{
    if (name == "K")
        return TemperatureScale::Kelvin;
    if (name == "F")
        return TemperatureScale::Fahrenheit;
    return TemperatureScale::Celsius;
}

std::string formatDataSize(uint64_t bytes)
{
    static const char* const units[] = { "B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB" };
    // Hundredths of the current unit; 128 bits so that the largest 64-bit count fits.
    unsigned __int128 hundredths = static_cast<unsigned __int128>(bytes) * 100;
    size_t unit = 0;
    while (hundredths > 102400) {
        hundredths >>= 10;
        ++unit;
    }
    return formatString("$+ $+", static_cast<double>(hundredths) / 100, units[unit]);
}

std::string formatTicks(uint64_t ticks)
{
    const uint64_t hours = ticks / 216000;
    const uint64_t minutes = ticks / 3600 % 60;
    const uint64_t seconds = ticks / 60 % 60;
    return formatString("$+h:$+$+$+m:$+$+$+s", hours, std::setw(2), std::setfill('0'), minutes, std::setw(2),
        std::setfill('0'), seconds);
}

size_t getMaxWorldNameBytes()
{
    // The file system of the worlds folder decides, or of the working directory before the
    // folder exists; 255 where neither says.
    struct stat info { };
    const char* const folder = stat("worlds", &info) == 0 && S_ISDIR(info.st_mode) ? "worlds" : ".";
    long nameMax = pathconf(folder, _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = 255;
    const size_t suffixBytes = std::string_view(".quarrytide").size();
    return static_cast<size_t>(nameMax) > suffixBytes ? static_cast<size_t>(nameMax) - suffixBytes : 0;
}

std::string getWorldNameError(std::string name)
{
    // A name of spaces alone would show as an empty row that cannot be told from a missing one.
    if (name.find_first_not_of(' ') == std::string::npos)
        return "Please enter a world name.";
    if (name.find_first_of("/\\") != std::string::npos)
        return "Slashes are not allowed.";
    const size_t limit = getMaxWorldNameBytes();
    if (name.size() > limit)
        return formatString("The name is too long: at most $+ bytes.", limit);
    const std::string path = formatString("worlds/$+.quarrytide", name);
    struct stat info { };
    if (stat(path.c_str(), &info) == 0)
        return "Name already in use.";
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
        return "";
    // The name cannot be checked (no permission, too long, a link loop): refusing it is safer
    // than creating a world whose path may already be taken.
    return formatString("This name cannot be checked: $+", std::error_code(error, std::generic_category()).message());
}

std::string getDumpPath(const std::string& name)
{
    static std::mutex setUpMutex;
    std::lock_guard lock(setUpMutex);
    if (dumpDir.empty()) {
        dumpDir = formatString("dumps/$+", UniqueID::generate());
        Log::debug(formatString("Using dump directory: $+", dumpDir));
        // Dumps are a debugging aid: without their directory the paths lead nowhere, so writers
        // fail to open them and nothing lands anywhere else.
        std::error_code error;
        std::filesystem::create_directories(dumpDir, error);
        if (error)
            Log::error(formatString("Could not create the dump directory $+: $+", dumpDir, error.message()));
    }
    return formatString("$+/$+", dumpDir, name);
}

namespace {
// A deflate state kept for one level on one thread and reset between calls. At level 9 the state
// takes about 270 KB; setting it up and freeing it for every small payload makes the heap grow
// and shrink on each call, which costs far more than compressing a chunk. The stream is the one
// compress2 would make for that level.
class Deflater {
public:
    explicit Deflater(int level) { ready = deflateInit(&stream, level) == Z_OK; }
    ~Deflater()
    {
        if (ready)
            deflateEnd(&stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool compress(const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
    {
        if (!ready || deflateReset(&stream) != Z_OK)
            return false;
        stream.next_in = const_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(in.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
            return false;
        out.resize(stream.total_out);
        return true;
    }

private:
    z_stream stream {};
    bool ready = false;
};
} // namespace

namespace {
// libdeflate's whole-buffer compressor and decompressor, one of each per thread and kept: a
// level-9 compressor holds about half a megabyte of match-finder state, far more than setting it
// up per call is worth.
struct LibdeflateDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

libdeflate_compressor* threadLevel9Compressor()
{
    thread_local std::unique_ptr<libdeflate_compressor, LibdeflateDeleter> compressor(libdeflate_alloc_compressor(9));
    return compressor.get();
}

libdeflate_decompressor* threadDecompressor()
{
    thread_local std::unique_ptr<libdeflate_decompressor, LibdeflateDeleter> decompressor(
        libdeflate_alloc_decompressor());
    return decompressor.get();
}

// Inputs up to this size compress into a scratch buffer that the thread keeps, and only the stream
// itself is copied out: a buffer of the worst-case size allocated (and zeroed) for every call made
// the heap of each worker thread grow by a system call per call. Larger inputs go straight to the
// output, so a single huge file leaves no huge buffer behind.
constexpr size_t scratchInputLimit = 1 << 20;

// Level 9 goes through libdeflate: the same zlib format and level header as zlib's level 9, several
// times faster on block data and usually a little smaller.
void compressLevel9(const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    if (in.size() <= scratchInputLimit) {
        thread_local std::unique_ptr<uint8_t[]> scratch;
        thread_local size_t scratchSize = 0;
        const size_t bound = compressBoundLevel9(in.size());
        if (bound > scratchSize) {
            scratch = std::make_unique_for_overwrite<uint8_t[]>(bound);
            scratchSize = bound;
        }
        const size_t length = compressLevel9Into(in.data(), in.size(), scratch.get(), scratchSize);
        if (length == 0)
            crash("compressBytes: compress2 failed!");
        out.assign(scratch.get(), scratch.get() + length);
        return;
    }
    out.resize(compressBoundLevel9(in.size()));
    const size_t length = compressLevel9Into(in.data(), in.size(), out.data(), out.size());
    if (length == 0)
        crash("compressBytes: compress2 failed!");
    out.resize(length);
}
} // namespace

size_t compressBoundLevel9(size_t size) { return libdeflate_zlib_compress_bound(threadLevel9Compressor(), size); }

size_t compressLevel9Into(const uint8_t* in, size_t size, uint8_t* out, size_t capacity)
{
    libdeflate_compressor* compressor = threadLevel9Compressor();
    if (!compressor)
        crash("compressBytes: compress2 failed!");
    return libdeflate_zlib_compress(compressor, in, size, out, capacity);
}

void compressBytes(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int32_t level)
{
    if (level == 9) {
        compressLevel9(in, out);
        return;
    }
    out.resize(compressBound(in.size()));
    // One pass of deflate takes counts of 32 bits; larger inputs go through compress2.
    if (level >= -1 && level <= 9 && in.size() <= UINT32_MAX && out.size() <= UINT32_MAX) {
        thread_local std::unique_ptr<Deflater> deflaters[11];
        std::unique_ptr<Deflater>& deflater = deflaters[level + 1];
        if (!deflater)
            deflater = std::make_unique<Deflater>(level);
        if (!deflater->compress(in, out))
            crash("compressBytes: compress2 failed!");
        return;
    }
    uLongf length = out.size();
    if (compress2(out.data(), &length, in.data(), in.size(), level) != Z_OK)
        crash("compressBytes: compress2 failed!");
    out.resize(length);
}

namespace {
constexpr size_t smallKnownLimit = 64 << 10;
} // namespace

bool uncompressBytes(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t maxSize)
{
    libdeflate_decompressor* decompressor = threadDecompressor();
    if (!decompressor)
        return false;
    // A small limit is a caller that knows the size (a world file's hash table): one pass then,
    // rather than several from a guess that a tiny stream makes far too small.
    size_t capacity = maxSize <= smallKnownLimit ? maxSize : std::min(in.size() * 4, maxSize);
    for (;;) {
        out.resize(capacity);
        size_t length = 0;
        // Like zlib's uncompress, bytes after the end of the stream are not read.
        const libdeflate_result result
            = libdeflate_zlib_decompress(decompressor, in.data(), in.size(), out.data(), capacity, &length);
        if (result == LIBDEFLATE_SUCCESS) {
            out.resize(length);
            return true;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= maxSize)
            return false;
        // The output did not fit. Double the buffer, up to the limit.
        capacity = std::min(std::max<size_t>(capacity, 1) * 2, maxSize);
    }
}

} // namespace quarrytide
