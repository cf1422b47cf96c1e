/*
 * Writes and reads the login data as one untagged byte sequence: session id, player id, sized
 * player state, block names, time of day, sized belt views. Nothing in the stream names a field,
 * so the encoder and the reader must change together and keep the same order. The reader stops at
 * the first failure, leaving the fields read so far filled in. Its limit applies separately to the
 * player state, the block names and the belt views, not to their sum.
 */
#include "net/LoginData.h"

#include <algorithm>

#include "foundation/Format.h"
#include "storage/Serialization.h"

namespace quarrytide {

namespace {
const char* const disconnectedText = "Server disconnected.";

template <typename Integer> bool readInteger(int socket, Integer& value, const SocketWait& wait)
{
    uint8_t bytes[sizeof(Integer)];
    if (!readSocket(socket, reinterpret_cast<char*>(bytes), sizeof bytes, wait))
        return false;
    // The value counts as read only if decoding consumed exactly its own size.
    return deserialize(bytes, sizeof bytes, value) == sizeof bytes;
}

// The most memory a sized field takes ahead of its bytes.
constexpr uint32_t sizedReadStep = 64 * 1024;

// A u32 length and that many bytes, refused above the limit before anything is allocated. The
// memory grows as the bytes arrive, so a length announced and never sent costs one step at most.
Result<void> readSizedBytes(
    int socket, std::vector<uint8_t>& out, uint32_t limit, const char* what, const SocketWait& wait)
{
    uint32_t length = 0;
    if (!readInteger(socket, length, wait))
        return Failure { disconnectedText };
    if (length > limit)
        return Failure { formatString(
            "The server announced $+ bytes of $+, more than the limit of $+.", length, what, limit) };
    out.clear();
    while (out.size() < length) {
        const size_t done = out.size();
        // A length of 150000 is read in steps of 65536, 65536 and 18928 bytes.
        const uint32_t step = std::min<uint32_t>(sizedReadStep, length - static_cast<uint32_t>(done));
        out.resize(done + step);
        // The pointer is taken after the resize, which may have moved the buffer.
        if (!readSocket(socket, reinterpret_cast<char*>(out.data() + done), step, wait))
            return Failure { disconnectedText };
    }
    return {};
}

// Reads names, each behind a one-byte length, until a zero length ends the list. Names are
// appended to what the vector already holds, whereas readSizedBytes clears its output first.
Result<void> readBlockNames(int socket, std::vector<std::string>& names, uint32_t limit, const SocketWait& wait)
{
    uint64_t total = 0;
    for (;;) {
        uint8_t length = 0;
        if (!readInteger(socket, length, wait))
            return Failure { disconnectedText };
        if (length == 0)
            return {};
        // The length byte counts too, so many short names cannot slip under the limit: with a
        // limit of 10, two names of 4 bytes fit exactly and a third is refused before its text is
        // read. The 64-bit total cannot wrap before it passes a 32-bit limit.
        total += length + 1;
        if (total > limit)
            return Failure { formatString("The server's block names pass the limit of $+ bytes.", limit) };
        std::string name(length, '\0');
        if (!readSocket(socket, name.data(), length, wait))
            return Failure { disconnectedText };
        names.push_back(std::move(name));
    }
}
} // namespace

bool encodeLoginData(const LoginData& data, std::vector<uint8_t>& out)
{
    // Every check comes before the first write, which keeps out unchanged on refusal and makes the
    // narrowing casts below lossless.
    if (data.playerState.size() > UINT32_MAX || data.beltViews.size() > UINT32_MAX)
        return false;
    for (const std::string& name : data.blockNames) {
        // An empty name would be written as a zero length, which the reader takes for the end of
        // the list; 255 is the most one length byte can hold.
        if (name.empty() || name.size() > 255)
            return false;
    }
    out.insert(out.end(), data.sessionId.bytes.begin(), data.sessionId.bytes.end());
    serializeInto(out, data.playerId, static_cast<uint32_t>(data.playerState.size()));
    out.insert(out.end(), data.playerState.begin(), data.playerState.end());
    for (const std::string& name : data.blockNames) {
        out.push_back(static_cast<uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
    }
    // Ends the name list, even when there are no names.
    out.push_back(0);
    serializeInto(out, data.timeOfDay, static_cast<uint32_t>(data.beltViews.size()));
    out.insert(out.end(), data.beltViews.begin(), data.beltViews.end());
    return true;
}

Result<void> readLoginData(
    int socket, LoginData& out, uint32_t limit, const SocketWait& wait, const SessionIdHook& onSessionId)
{
    auto* id = reinterpret_cast<char*>(out.sessionId.bytes.data());
    // The id travels as raw bytes of fixed size, with no length ahead of it.
    if (!readSocket(socket, id, static_cast<uint32_t>(out.sessionId.bytes.size()), wait))
        return Failure { disconnectedText };
    if (onSessionId)
        onSessionId(out.sessionId);
    if (!readInteger(socket, out.playerId, wait))
        return Failure { disconnectedText };
    if (Result<void> read = readSizedBytes(socket, out.playerState, limit, "player state", wait); !read)
        return read;
    if (Result<void> read = readBlockNames(socket, out.blockNames, limit, wait); !read)
        return read;
    if (!readInteger(socket, out.timeOfDay, wait))
        return Failure { disconnectedText };
    return readSizedBytes(socket, out.beltViews, limit, "belt views", wait);
}

} // namespace quarrytide
