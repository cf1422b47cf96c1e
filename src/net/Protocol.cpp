#include "net/Protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/Format.h"

namespace quarrytide::Protocol {

namespace {
constexpr size_t readBufferSize = 64 * 1024;
// A payload's memory grows by at least this much at a time as its bytes arrive, and to at most
// twice what has arrived: a header alone, or a peer that stops after it, costs little.
constexpr size_t payloadStep = 64 * 1024;

void appendU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Room for needed bytes of a payload announced at size.
void growPayload(std::vector<uint8_t>& payload, size_t needed, size_t size)
{
    if (needed > payload.capacity()) {
        const size_t stepped = (needed + payloadStep - 1) / payloadStep * payloadStep;
        payload.reserve(std::min(size, std::max(stepped, 2 * payload.capacity())));
    }
    payload.resize(needed);
}

uint32_t loadU32(const char* bytes)
{
    uint32_t value = 0;
    for (int index = 3; index >= 0; --index)
        value = (value << 8) | static_cast<uint8_t>(bytes[index]);
    return value;
}
} // namespace

void appendFrameHeader(std::vector<uint8_t>& out, uint32_t type, uint32_t payloadSize)
{
    appendU32(out, type);
    appendU32(out, payloadSize);
}

FrameReader::FrameReader(int socket, uint32_t payloadLimit, SocketWait wait)
    : socket(socket)
    , payloadLimit(payloadLimit)
    , wait(wait)
    , buffer(readBufferSize)
{
}

bool FrameReader::fill(size_t needed)
{
    while (end - begin < needed) {
        if (begin == end) {
            begin = 0;
            end = 0;
        }
        if (end == buffer.size()) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        const long got = readSomeFromSocket(socket, buffer.data() + end, buffer.size() - end, wait);
        if (got == 0)
            closedBy = Closure::EndOfStream;
        if (got < 0 && errno == ETIMEDOUT)
            closedBy = Closure::TimedOut;
        if (got < 0 && errno != ETIMEDOUT) {
            closedBy = Closure::Failed;
            errorText = std::strerror(errno);
        }
        if (got <= 0)
            return false;
        end += static_cast<size_t>(got);
    }
    return true;
}

void FrameReader::take(char* out, size_t count)
{
    std::memcpy(out, buffer.data() + begin, count);
    begin += count;
}

FrameReader::Result FrameReader::read(Frame& frame)
{
    if (!fill(frameHeaderSize))
        return Result::Closed;
    char header[frameHeaderSize];
    take(header, frameHeaderSize);
    frame.type = loadU32(header);
    const uint32_t size = loadU32(header + 4);
    if (size > payloadLimit) {
        errorText = formatString(
            "Frame of type $+ announces $+ bytes, more than the limit of $+.", frame.type, size, payloadLimit);
        return Result::TooLarge;
    }
    // The payload takes memory only for bytes that have come: an announced size is no promise.
    // A frame cut short keeps what arrived.
    frame.payload.clear();
    size_t done = 0;
    while (done < size) {
        if (begin == end && !fill(1))
            return Result::Closed;
        const size_t count = std::min(end - begin, size - done);
        growPayload(frame.payload, done + count, size);
        take(reinterpret_cast<char*>(frame.payload.data()) + done, count);
        done += count;
    }
    return Result::Frame;
}

} // namespace quarrytide::Protocol
