#include "net/Messenger.h"

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include "entities/Entity.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "machines/belts/BeltView.h"

namespace quarrytide {

using Protocol::MessageType;

namespace {
std::vector<uint8_t> copyBytes(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

std::vector<uint8_t> textBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A colour component times 255, truncated to an integer, of which the low byte goes out.
uint8_t colourByte(float component)
{
    const float scaled = std::clamp(component * 255.0f, -2147483648.0f, 2147483520.0f);
    return static_cast<uint8_t>(static_cast<int32_t>(scaled));
}
} // namespace

std::vector<uint8_t> compressChunkPayload(const Protocol::ChunkDataPayload& payload)
{
    uLongf length = compressBound(sizeof payload);
    std::vector<uint8_t> compressed(length);
    if (compress2(compressed.data(), &length, reinterpret_cast<const Bytef*>(&payload), sizeof payload, 6) != Z_OK)
        crash("Chunk compression failed!");
    compressed.resize(length);
    return compressed;
}

Messenger::Messenger(int socket, size_t queueLimit, size_t frameLimit)
    : socket(socket)
    , queueLimit(queueLimit)
    , frameLimit(frameLimit)
{
    sendThread = std::thread([this] { threadMain(); });
}

Messenger::~Messenger()
{
    if (connected.load() || jobs.running())
        crash("Messenger deleted while still connected! This is a resource leak!");
}

void Messenger::threadMain()
{
    int unused = 0;
    for (;;) {
        while (jobs.processNextCommand(unused)) { }
        jobs.waitForCommands();
        if (!connected.load() || !jobs.running())
            return;
    }
}

bool Messenger::admit(size_t payloadSize)
{
    // Nothing more is written once disconnected, so nothing more is kept.
    if (!connected.load())
        return false;
    const size_t bytes = payloadSize + frameOverhead;
    const size_t totalBytes = queuedBytes.fetch_add(bytes) + bytes;
    const size_t totalFrames = queuedFrames.fetch_add(1) + 1;
    if (totalBytes <= queueLimit && totalFrames <= frameLimit)
        return true;
    release(payloadSize);
    if (connected.exchange(false)) {
        Log::warn(formatString(
            "Dropping a connection whose unsent data passed $+ frames or $+ bytes: the peer is not reading.",
            frameLimit, queueLimit));
        shutdown(socket, SHUT_RDWR);
    }
    return false;
}

void Messenger::release(size_t payloadSize)
{
    queuedBytes.fetch_sub(payloadSize + frameOverhead);
    queuedFrames.fetch_sub(1);
}

void Messenger::queueFrame(MessageType type, std::vector<uint8_t> payload)
{
    if (payload.size() > UINT32_MAX - Protocol::frameHeaderSize) {
        Log::error(formatString(
            "A message of type $+ was not sent: its $+ bytes do not fit a frame.", uint32_t(type), payload.size()));
        return;
    }
    const size_t size = payload.size();
    if (!admit(size))
        return;
    addJob([this, type, size, payload = std::move(payload)](int&) {
        release(size);
        writeFrame(static_cast<uint32_t>(type), payload);
    });
}

void Messenger::addJob(CommandQueue<int>::Command job)
{
    if (wakesHeld.load())
        jobs.addWithoutWaking(std::move(job));
    else
        jobs.add(std::move(job));
}

void Messenger::releaseWakes()
{
    wakesHeld = false;
    jobs.wake();
}

void Messenger::writeFrame(uint32_t type, const std::vector<uint8_t>& payload)
{
    if (!connected.load())
        return;
    std::vector<uint8_t> header;
    Protocol::appendFrameHeader(header, type, static_cast<uint32_t>(payload.size()));
    if (!writeSocket(socket, reinterpret_cast<const char*>(header.data()), Protocol::frameHeaderSize)) {
        connected = false;
        return;
    }
    if (payload.empty())
        return;
    if (!writeSocket(socket, reinterpret_cast<const char*>(payload.data()), static_cast<uint32_t>(payload.size())))
        connected = false;
}

void Messenger::sendRaw(MessageType type, const void* data, uint32_t size) { queueFrame(type, copyBytes(data, size)); }

void Messenger::sendEmpty(MessageType type) { queueFrame(type, {}); }

void Messenger::sendChunkRequest(glm::ivec3 origin)
{
    sendSerial(MessageType::ChunkRequest, origin.x, origin.y, origin.z);
}

void Messenger::sendChunkData(const Protocol::ChunkDataPayload& payload, std::function<void()> onWritten)
{
    std::vector<uint8_t> compressed = compressChunkPayload(payload);
    const size_t size = compressed.size();
    if (!admit(size))
        return;
    addJob([this, size, compressed = std::move(compressed), onWritten = std::move(onWritten)](int&) {
        release(size);
        writeFrame(static_cast<uint32_t>(MessageType::ChunkData), compressed);
        if (onWritten)
            onWritten();
    });
}

void Messenger::sendProtocolError(const std::string& text) { queueFrame(MessageType::ProtocolError, textBytes(text)); }

void Messenger::sendEntityMessage(uint64_t id, const void* data, uint64_t length)
{
    if (length > UINT32_MAX) {
        Log::error(formatString("An entity message of $+ bytes was not sent: it does not fit a frame.", length));
        return;
    }
    std::vector<uint8_t> payload = serialize(id);
    const auto* bytes = static_cast<const uint8_t*>(data);
    payload.insert(payload.end(), bytes, bytes + length);
    queueFrame(MessageType::EntityMessage, std::move(payload));
}

void Messenger::sendCreateEntityMessage(const std::shared_ptr<Entity>& entity)
{
    std::vector<uint8_t> payload = serialize(entity->getId(), entity->getTypeName());
    entity->serializeState(payload);
    queueFrame(MessageType::CreateEntity, std::move(payload));
}

void Messenger::sendChat(const std::string& text, glm::vec3 colour)
{
    std::vector<uint8_t> payload { colourByte(colour.r), colourByte(colour.g), colourByte(colour.b) };
    payload.insert(payload.end(), text.begin(), text.end());
    queueFrame(MessageType::Chat, std::move(payload));
}

void Messenger::sendPlaySoundMessage(const std::string& name, glm::ivec3 block, glm::vec3 velocity)
{
    sendSerial(MessageType::PlaySound, name, block, velocity);
}

void Messenger::sendBeltViewUpdatedMessage(const BeltView& view)
{
    sendSerial(MessageType::BeltViewUpdated, view.belt.id, view.belt, view.running);
}

void Messenger::sendBeltViewRemovedMessage(uint64_t id) { sendSerial(MessageType::BeltViewRemoved, id); }

void Messenger::sendKickedFromServerMessage(const std::string& reason)
{
    queueFrame(MessageType::KickedFromServer, textBytes(reason));
}

void Messenger::shutDownWhenWritten()
{
    if (!connected.load())
        return;
    addJob([this](int&) {
        if (connected.exchange(false))
            shutdown(socket, SHUT_RDWR);
    });
}

void Messenger::disconnect()
{
    connected = false;
    jobs.stop();
    if (socket >= 0)
        shutdown(socket, SHUT_RDWR);
    if (sendThread.joinable())
        sendThread.join();
    if (socket >= 0)
        close(socket);
    socket = -1;
}

} // namespace quarrytide
