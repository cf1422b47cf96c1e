// The frames that a server reads from its clients and a client from its server, off a real
// socket: the first input byte picks which end reads (and so which size limit holds), the rest is
// the stream.

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "FuzzSupport.h"
#include "net/Protocol.h"
#include "net/Socket.h"

using namespace quarrytide;

std::vector<fuzz::Bytes> fuzz::seeds()
{
    Bytes stream;
    Protocol::appendFrameHeader(stream, static_cast<uint32_t>(Protocol::MessageType::KeepAlive), 0);
    Protocol::appendFrameHeader(stream, static_cast<uint32_t>(Protocol::MessageType::Chat), 5);
    stream.insert(stream.end(), { 'h', 'e', 'l', 'l', 'o' });
    Protocol::appendFrameHeader(stream, static_cast<uint32_t>(Protocol::MessageType::ChunkRequest), 12);
    stream.insert(stream.end(), 12, 0);
    std::vector<Bytes> seeds;
    for (const uint8_t end : { 0, 1 }) {
        Bytes seed { end };
        seed.insert(seed.end(), stream.begin(), stream.end());
        seeds.push_back(seed);
    }
    // The second frame's payload size, blown up and cut short.
    appendDamaged(seeds, seeds[0], { 1 + 8 + 7, 1 + 8 + 4 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t limit = data[0] & 1 ? Protocol::serverFrameLimit : Protocol::clientFrameLimit;
    const int stream = fuzz::socketWithStream(data + 1, size - 1);
    SocketWait wait;
    wait.perWait = std::chrono::milliseconds(1000);
    Protocol::FrameReader reader(stream, limit, wait);
    Protocol::Frame frame;
    size_t frames = 0;
    while (reader.read(frame) == Protocol::FrameReader::Result::Frame) {
        if (frame.payload.size() > limit)
            std::abort();
        ++frames;
    }
    close(stream);
    return 0;
}
