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
    // A damaged record leaves what the player could read, and one that cannot be read a new
    // player; either is logged and told, not fatal, and kept aside before the first save.
    const PlayerFileRead read = readPlayerFile(*player, playerFileName);
    playerRestored = read.restored;
    if (!read.damage.empty()) {
        Log::warn(formatString("The single player's state $+.", read.damage));
        player->writeChat(formatString("Your saved player $+.", read.damage), glm::vec3(Color::warning));
    }
    entities.add(player);
    // What could be read of a damaged record is planned at once, in the commit that keeps the
    // copy, so the copy is made once; a new player's record once it stands in the world
    // (placeNewPlayer). A sound record is left as stored until the player changes.
    if (read.restored && !read.damage.empty())
        onPlayerUpdateOver(*player);
}

SinglePlayerWorld::~SinglePlayerWorld() { player.reset(); }

void SinglePlayerWorld::placeNewPlayer()
{
    if (!player || playerPlaced)
        return;
    playerPlaced = true;
    player->position = playerRestored ? findFreePlace(*this, *player) : findSpawnPosition(*this);
    onPlayerUpdateOver(*player);
}

void SinglePlayerWorld::tellPlayers(const std::string& text)
{
    if (player)
        player->writeChat(text, glm::vec3(Color::warning));
}

void SinglePlayerWorld::onSavesFailing(const std::string& text)
{
    if (player)
        player->writeStandingChat(text, glm::vec3(Color::error));
}

void SinglePlayerWorld::onSavesResumed(const std::string& text)
{
    if (!player)
        return;
    player->endStandingChat();
    player->writeChat(text, glm::vec3(Color::success));
}

void SinglePlayerWorld::close()
{
    // What a command changed since the last tick (a teleport just before the quit) is in the
    // final save too.
    if (player)
        player->serializeState(getPlanner().newFile(playerFileName));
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
