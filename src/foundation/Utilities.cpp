#include "foundation/Utilities.h"

#include <atomic>
#include <fcntl.h>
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
#include "foundation/ZlibInflater.h"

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
// One libdeflate pass into a buffer of the whole limit that the thread keeps, so that a small file
// costs neither a zeroed buffer of the limit's size nor a second pass; only the output is copied.
UncompressResult inflateInOnePass(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t maxSize)
{
    libdeflate_decompressor* decompressor = threadDecompressor();
    if (!decompressor)
        return UncompressResult::Corrupt;
    thread_local std::unique_ptr<uint8_t[]> scratch;
    thread_local size_t scratchSize = 0;
    if (scratchSize < maxSize) {
        scratch.reset(new uint8_t[maxSize]);
        scratchSize = maxSize;
    }
    size_t length = 0;
    const libdeflate_result result
        = libdeflate_zlib_decompress(decompressor, in.data(), in.size(), scratch.get(), maxSize, &length);
    if (result == LIBDEFLATE_SUCCESS) {
        out.assign(scratch.get(), scratch.get() + length);
        return UncompressResult::Ok;
    }
    return result == LIBDEFLATE_INSUFFICIENT_SPACE ? UncompressResult::TooLarge : UncompressResult::Corrupt;
}

// zlib's streaming inflate into out, which doubles whenever it is full: the stream is read once,
// however large its output grows. out may reach one byte past the limit; output there is the
// stream's refusal.
UncompressResult inflateGrowing(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t maxSize)
{
    ZlibInflater inflater;
    if (!inflater.ready)
        return UncompressResult::Corrupt;
    z_stream& stream = inflater.stream;
    const size_t ceiling = maxSize == SIZE_MAX ? maxSize : maxSize + 1;
    // A first size from the stream's own length: most files inflate to a few times their stream.
    // Growth does not restart the inflation, so a small first guess costs a few doublings only.
    constexpr size_t smallestFirstSize = size_t(64) << 10;
    out.resize(std::min(std::max(in.size() * 4, smallestFirstSize), ceiling));
    size_t consumed = 0;
    size_t produced = 0;
    for (;;) {
        if (stream.avail_in == 0 && consumed < in.size()) {
            const size_t piece = std::min<size_t>(in.size() - consumed, UINT_MAX);
            stream.next_in = const_cast<Bytef*>(in.data() + consumed);
            stream.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        if (produced == out.size()) {
            if (out.size() >= ceiling)
                return UncompressResult::TooLarge;
            out.resize(std::min(out.size() * 2, ceiling));
        }
        const size_t room = std::min<size_t>(out.size() - produced, UINT_MAX);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        const uInt inputBefore = stream.avail_in;
        const int status = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (produced > maxSize)
            return UncompressResult::TooLarge;
        if (status == Z_STREAM_END) {
            out.resize(produced);
            return UncompressResult::Ok;
        }
        if (status != Z_OK && status != Z_BUF_ERROR)
            return UncompressResult::Corrupt;
        // Z_BUF_ERROR says that no progress was possible with room left for output: fine while more
        // input follows, a cut stream once it is all used.
        const bool stalled = stream.avail_in == inputBefore && stream.avail_out == room;
        if (stalled && (stream.avail_in != 0 || consumed == in.size()))
            return UncompressResult::Corrupt;
    }
}
} // namespace

UncompressResult uncompressWithin(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t maxSize)
{
    const UncompressResult result
        = maxSize <= onePassInflateLimit ? inflateInOnePass(in, out, maxSize) : inflateGrowing(in, out, maxSize);
    if (result != UncompressResult::Ok)
        out.clear();
    return result;
}

bool uncompressBytes(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t maxSize)
{
    return uncompressWithin(in, out, maxSize) == UncompressResult::Ok;
}

FileReadResult readFileWithin(const std::string& path, uint64_t maxSize, std::vector<uint8_t>& out)
{
    out.clear();
    struct stat status { };
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        return FileReadResult::NotRegular;
    // Without waiting: what stands at the path may have changed since, and opening a FIFO waits for
    // a writer, a device for its line. Only a regular file is read, and its reads never wait.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return FileReadResult::Failed;
    FileReadResult result = FileReadResult::Ok;
    if (::fstat(descriptor, &status) != 0 || status.st_size < 0)
        result = FileReadResult::Failed;
    else if (!S_ISREG(status.st_mode))
        result = FileReadResult::NotRegular;
    if (result == FileReadResult::Ok && static_cast<uint64_t>(status.st_size) > maxSize)
        result = FileReadResult::TooLarge;
    if (result == FileReadResult::Ok)
        out.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (result == FileReadResult::Ok && done < out.size()) {
        const ssize_t got = ::read(descriptor, out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            result = FileReadResult::Failed;
        else if (got == 0)
            out.resize(done);
        done += got > 0 ? static_cast<size_t>(got) : 0;
    }
    ::close(descriptor);
    if (result != FileReadResult::Ok)
        out.clear();
    return result;
}

} // namespace quarrytide
