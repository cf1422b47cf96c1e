#include "world/SinglePlayerWorld.h"

#include <algorithm>

#include "entities/Player.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Sound.h"
#include "storage/DataUpdatePlanner.h"
#include "storage/Serialization.h"
#include "world/SpawnPosition.h"

namespace quarrytide {

SinglePlayerWorld::SinglePlayerWorld(const std::string& path, TickClock tickClock)
    : LocalWorld(path, std::move(tickClock))
{
    if (!fatalError.empty())
        return;
    const uint64_t id = allocEntityId();
    player = std::make_shared<Player>(*this, "main:player", id, "");
    if (areCheatsEnabled())
        player->permissions = UserPermissions::all();
    std::vector<uint8_t> state;
    const Result<bool> found = getPlanner().read(playerFileName, getStore(), state, Player::stateFileKind);
    if (found && *found) {
        playerRestored = true;
        // A damaged record leaves what the player could read; it is logged, not fatal. The first
        // save writes the file anew, so the damaged bytes are kept aside under another name.
        if (!player->deserializeState(state.data(), state.size()))
            keepDamagedPlayerFile(state);
    } else if (!found) {
        Log::warn(formatString("Failed to read the single player's state: $+", found.error()));
    }
    entities.add(player);
}

SinglePlayerWorld::~SinglePlayerWorld() { player.reset(); }

void SinglePlayerWorld::placeNewPlayer()
{
    if (!player || playerPlaced)
        return;
    playerPlaced = true;
    if (!playerRestored) {
        player->position = findSpawnPosition(*this);
        return;
    }
    player->position = findFreePlace(*this, *player);
}

void SinglePlayerWorld::keepDamagedPlayerFile(const std::vector<uint8_t>& state)
{
    if (state.empty()) {
        Log::warn("The single player's state is empty; the player starts afresh.");
        return;
    }
    const std::string name = firstFreeDamagedName(playerFileName);
    if (name.empty()) {
        Log::warn("The single player's state is damaged; what could be read was kept, but there was no free "
                  "name to keep the damaged file under.");
        return;
    }
    getPlanner().write(name, state);
    Log::warn(formatString(
        "The single player's state is damaged; what could be read was kept, and the damaged file was kept as '$+'.",
        name));
}

void SinglePlayerWorld::tellPlayers(const std::string& text)
{
    if (player)
        player->writeChat(text, glm::vec3(Color::warning));
}

void SinglePlayerWorld::close()
{
    LocalWorld::close();
    player.reset();
}

void SinglePlayerWorld::sendMessageToEntity(uint64_t id, const void* data, size_t size)
{
    deliverEntityMessage(id, data, size);
}

void SinglePlayerWorld::onPlayerUpdateOver(Player& updated)
{
    updated.serializeState(getPlanner().newFile(playerFileName));
}

void SinglePlayerWorld::sendCreateEntityMessageToClients(std::shared_ptr<Entity>) { }

void SinglePlayerWorld::sendDeleteEntityMessageToClients(uint64_t) { }

void SinglePlayerWorld::onPlayerMessage(Player& sender, const void* data, size_t size)
{
    const auto* const bytes = static_cast<const uint8_t*>(data);
    uint32_t type = 0;
    if (size < 5 || !deserialize(bytes, size, type) || type != static_cast<uint32_t>(Player::MessageType::ChatLine)) {
        LocalWorld::onPlayerMessage(sender, data, size);
        return;
    }
    const uint8_t* const textBegin = bytes + 4;
    const uint8_t* const textEnd = std::find(textBegin, bytes + size, 0);
    std::string text(textBegin, textEnd);
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (text.empty())
        return;
    if (text.front() == '/')
        text.erase(0, 1);
    processCommand(sender, text);
}

void SinglePlayerWorld::playSound(Sound& sound, glm::ivec3 pos, glm::vec3 velocity)
{
    if (observer)
        observer->onSoundPlayed(sound, glm::vec3(pos) + 0.5f, velocity, 1.0f, 1.0f);
}

void SinglePlayerWorld::playSoundAt(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain)
{
    if (observer)
        observer->onSoundPlayed(sound, position, velocity, pitch, gain);
}

void SinglePlayerWorld::drawBlockSelector(IWorldPainter& painter, Player& player) { player.drawBlockSelector(painter); }

} // namespace quarrytide
