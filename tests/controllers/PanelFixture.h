#pragma once
// Worlds for panel tests. A loopback world plays a single-player world: what its player sends
// reaches that player inside the sending call, so one controller object plays both sides. What
// is sent is recorded too.

#include <cstdint>
#include <string>
#include <vector>

#include "entities/PlayerFixture.h"
#include "storage/Serialization.h"

namespace quarrytide {

namespace panelTest {

class LoopbackWorld : public playerTest::BlockWorld {
public:
    void sendMessageToEntity(uint64_t id, const void* data, size_t size) override
    {
        BlockWorld::sendMessageToEntity(id, data, size);
        if (self)
            self->onMessage(static_cast<const uint8_t*>(data), size);
    }
    Player* self = nullptr;
};

// Player message 6 calling the command with the encoded arguments.
inline playerTest::Message callOf(uint64_t callId, const std::string& name, const std::vector<uint8_t>& arguments)
{
    playerTest::Message message = serialize(uint32_t { 6 }, callId, name);
    message.insert(message.end(), arguments.begin(), arguments.end());
    return message;
}

// The command name and argument bytes of a recorded call message (type 6), without its id.
inline std::pair<std::string, std::vector<uint8_t>> commandOf(const playerTest::Message& message)
{
    std::string name;
    const size_t used = deserialize(message.data() + 12, message.size() - 12, name);
    return { name, std::vector<uint8_t>(message.begin() + 12 + static_cast<std::ptrdiff_t>(used), message.end()) };
}

} // namespace panelTest

} // namespace quarrytide
