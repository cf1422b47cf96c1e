#pragma once
// Records that the server and its clients exchange after a login: the frame header, the message
// types and the size limits a receiver holds a peer to.

#include <cstdint>
#include <string>
#include <vector>

#include "net/Socket.h"
#include "world/ChunkDataPayload.h"

namespace quarrytide {

namespace Protocol {

enum class MessageType : uint32_t {
    KeepAlive = 0,
    ChunkRequest = 1,
    ChunkData = 2,
    ProtocolError = 3,
    Logout = 4,
    EntityMessage = 5,
    BlockUpdates = 6,
    CreateEntity = 7,
    DeleteEntity = 8,
    Chat = 9,
    PlaySound = 10,
    BeltViewUpdated = 11,
    BeltViewRemoved = 12,
    KickedFromServer = 13,
};

// Type and payload size, u32 little-endian each.
inline constexpr uint32_t frameHeaderSize = 8;

// The largest payload a server takes from a client, and a client from its server. A larger
// announcement ends the connection before anything is allocated for it.
inline constexpr uint32_t clientFrameLimit = 1u << 20;
inline constexpr uint32_t serverFrameLimit = 64u << 20;

// Appends the 8-byte header of a frame.
void appendFrameHeader(std::vector<uint8_t>& out, uint32_t type, uint32_t payloadSize);

struct Frame {
    uint32_t type = 0;
    std::vector<uint8_t> payload;
};

// Reads frames off one socket, whichever end it is: through a buffer, so that many small frames
// cost one system call, with the payload size checked against the receiver's limit before any
// memory is taken for it, and the payload's memory taken as its bytes arrive. Owned by the
// connection's one reading thread.
class FrameReader {
public:
    enum class Result { Frame, Closed, TooLarge };
    // Why a read came back Closed.
    enum class Closure { EndOfStream, TimedOut, Failed };

    FrameReader(int socket, uint32_t payloadLimit, SocketWait wait = {});

    // The next whole frame into frame. Closed on end of stream, time-out or error (the payload
    // then holds what arrived of it; closure() says which); TooLarge when the header announces
    // more than the limit (error() says how much).
    Result read(Frame& frame);

    // After TooLarge, the announcement; after a Failed closure, the system's text.
    const std::string& error() const { return errorText; }
    Closure closure() const { return closedBy; }
    const SocketWait& getWait() const { return wait; }

private:
    int socket;
    uint32_t payloadLimit;
    SocketWait wait;
    std::vector<char> buffer;
    size_t begin = 0;
    size_t end = 0;
    std::string errorText;
    Closure closedBy = Closure::EndOfStream;

    bool fill(size_t needed);
    void take(char* out, size_t count);
};

} // namespace Protocol

} // namespace quarrytide
