/*
 * Keeps the server's connected players and passes on to their clients what changes in the world. A
 * login enters through joinPlayer, waits in the joins list while its place is searched, and is
 * moved by advanceJoins into the players map, which the broadcasts loop over. Each update holds
 * the messengers' wakes, steps the joins, runs the local world's tick, sends the block changes
 * gathered since the last frame and releases the wakes. Messages from a client come in through
 * onPlayerMessage and become chat, commands or movement checks, or go on to the local world.
 * Shutting down starts with close, which leaves the players in the map; removePlayer takes them
 * out, and isShutdownReady waits for that.
 */
#include "net/ServerWorld.h"

#include <algorithm>

#include "entities/Player.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Sound.h"
#include "foundation/Utilities.h"
#include "net/Messenger.h"
#include "net/ServerCommands.h"
#include "storage/DataUpdatePlanner.h"
#include "storage/Serialization.h"
#include "world/SpawnPosition.h"

namespace quarrytide {

namespace {
// The message types are kept as uint32_t because onPlayerMessage compares them with the four-byte
// type it reads from the front of the raw message.
constexpr uint32_t chatMessage = static_cast<uint32_t>(Player::MessageType::ChatLine);
constexpr uint32_t movementMessage = static_cast<uint32_t>(Player::MessageType::PlayerState);
constexpr glm::vec3 chatColour { 1.0f, 1.0f, 1.0f };

// "ann" gives "players/ann.dat". The reading in makePlayer and every save in this class build the
// path here, so a player is restored from the file it was saved to.
std::string playerFileName(const std::string& name) { return formatString("players/$+.dat", name); }
} // namespace

// The constructing thread's id is stored as the world thread, so the world must be created on the
// thread that will tick it.
ServerWorld::ServerWorld(const std::string& path, UserDB& users, TickClock tickClock)
    : LocalWorld(path, std::move(tickClock))
    , users(users)
    , worldThread(std::this_thread::get_id())
{
    registerChatCommand<ApproveCommand>("approve", users);
    registerChatCommand<KickCommand>("kick", *this);
    registerChatCommand<GrantCommand>("grant", *this);
    registerChatCommand<RevokeCommand>("revoke", *this);
    registerChatCommand<BanCommand>("ban", *this);
    registerChatCommand<UnbanCommand>("unban", *this);
}

ServerWorld::~ServerWorld()
{
    // Joins still waiting get their null callback while this object is whole. After close() the
    // list is already empty and this does nothing.
    failJoins();
    players.clear();
}

// Crashes with the operation's name when the caller is on another thread. Not every method asks:
// kickPlayer and the getters don't, though they use the same unlocked map.
void ServerWorld::checkWorldThread(const char* operation) const
{
    if (std::this_thread::get_id() != worldThread)
        crash(formatString(
            "ServerWorld::$+ called off the world thread; post it to the server's command queue.", operation));
}

// Connections whose messenger is null are passed over. The function given must not add or remove
// players, since that would disturb the loop over the map.
template <typename Send> void ServerWorld::forEachMessenger(const Send& send)
{
    for (const auto& [name, connection] : players) {
        if (connection->messenger)
            send(*connection->messenger);
    }
}

// Builds the player without putting it into the world or the map; admit does that later. Both
// reference parameters are overwritten with what reading the file gave.
std::shared_ptr<Player> ServerWorld::makePlayer(
    const std::string& name, UserPermissions permissions, bool& restored, std::string& damage)
{
    auto player = std::make_shared<Player>(*this, "main:player", allocEntityId(), name);
    player->permissions = permissions;
    player->setViewDistance(horizontalViewDistance, verticalViewDistance);
    const PlayerFileRead read = readPlayerFile(*player, playerFileName(name));
    restored = read.restored;
    damage = read.damage;
    if (!damage.empty())
        Log::warn(formatString("The state of player '$+' $+.", name, damage));
    // The stored state carries a name of its own; the account's is the one that counts.
    player->name = name;
    // What could be read of a damaged record is planned at once, in the commit that keeps the
    // copy, so the copy is made once even when the player's place search ends with the world.
    if (restored && !damage.empty())
        player->serializeState(getPlanner().newFile(playerFileName(name)));
    return player;
}

// The damage text is the tail of a sentence and has to read well after two openings: "The state of
// player 'ann'" in the log and "Your saved player" here.
void ServerWorld::tellOfDamage(Player& player, const std::string& damage)
{
    // Once the player has joined: its connection carries the line.
    if (!damage.empty())
        player.writeChat(formatString("Your saved player $+.", damage), glm::vec3(Color::warning));
}

namespace {
// The permission is asked for at each announcement and not remembered from the join.
bool isOperator(const Player& player) { return player.hasPermission(UserPermission::ConfigServer); }
} // namespace

// savesFailing is flag and message in one: an empty text means there is nothing to tell.
void ServerWorld::tellOfFailingSaves(Player& player)
{
    if (!savesFailing.empty() && isOperator(player))
        player.writeChat(savesFailing, glm::vec3(Color::error));
}

void ServerWorld::onSavesFailing(const std::string& text)
{
    // Stored before the loop, because tellOfFailingSaves reads the member and not the parameter. A
    // player who joins later gets the same text from there.
    savesFailing = text;
    for (const auto& [name, connection] : players)
        tellOfFailingSaves(*connection->player);
}

void ServerWorld::onSavesResumed(const std::string& text)
{
    // Emptied so that operators who join from now on hear nothing of the earlier failure. The good
    // news itself isn't stored and reaches only those in the game now.
    savesFailing.clear();
    for (const auto& [name, connection] : players) {
        if (isOperator(*connection->player))
            connection->player->writeChat(text, glm::vec3(Color::success));
    }
}

// Callers must have set the position and checked that the name is free: the position is part of
// what is put into the world here, and emplace would leave an existing entry of that name in
// place.
void ServerWorld::admit(const std::shared_ptr<Player>& player)
{
    // Sent before the player is in the map, so the newcomer doesn't get the line about its own
    // arrival.
    sendChatToAllPlayers(formatString("'$+' joined the game.", player->name), glm::vec3(Color::success));
    entities.add(player);
    players.emplace(player->name, std::make_shared<PlayerConnection>(player->name, player));
    // Planned at once, not at the player's first tick: a player who leaves before it still has a
    // sound record, in the commit that keeps the copy of a damaged one.
    player->serializeState(getPlanner().newFile(playerFileName(player->name)));
}

std::shared_ptr<Player> ServerWorld::addPlayer(const std::string& name, UserPermissions permissions)
{
    checkWorldThread("addPlayer");
    // A name that is still joining counts as taken, or two players of one account could reach
    // admit.
    if (players.contains(name) || isJoining(name))
        return nullptr;
    bool restored = false;
    std::string damage;
    std::shared_ptr<Player> player = makePlayer(name, permissions, restored, damage);
    // Both searches run to their end inside this call, unlike the stepwise ones joinPlayer sets
    // up.
    player->position = restored ? findFreePlace(*this, *player) : findSpawnPosition(*this);
    admit(player);
    tellOfDamage(*player, damage);
    tellOfFailingSaves(*player);
    return player;
}

bool ServerWorld::joinPlayer(const std::string& name, UserPermissions permissions, JoinCallback onJoined)
{
    checkWorldThread("joinPlayer");
    if (closed || players.contains(name) || isJoining(name))
        return false;
    bool restored = false;
    std::string damage;
    std::shared_ptr<Player> player = makePlayer(name, permissions, restored, damage);
    std::unique_ptr<IPlaceSearch> search;
    if (restored)
        search = std::make_unique<FreePlaceSearch>(*this, *player);
    else
        search = std::make_unique<SpawnSearch>(*this);
    // The search is built from *player, so it has to exist before the pointer is moved away here.
    // From this push on, isJoining reports the name and a second login with it is refused.
    joins.push_back({ std::move(player), std::move(search), std::move(onJoined), std::move(damage) });
    // Steps every waiting join, not just the new one. If the new search ends in its first step,
    // onJoined has run before true is returned.
    advanceJoins();
    return true;
}

void ServerWorld::advanceJoins()
{
    checkWorldThread("advanceJoins");
    // An index is used because the list changes inside the loop: entries are erased, and a
    // callback may start another join. With A, B and C waiting and B done, C slides into index 1
    // and is stepped next, so the index moves on only past a join that isn't finished.
    for (size_t index = 0; index < joins.size();) {
        const std::optional<glm::dvec3> position = joins[index].search->step();
        if (!position) {
            ++index;
            continue;
        }
        // Out of the list before the callback, which may look at the players.
        Join join = std::move(joins[index]);
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(index));
        join.search.reset();
        // Set before admit, which adds the player to the entities and plans its state file.
        join.player->position = *position;
        admit(join.player);
        // onChatWritten drops lines for a connection without a messenger, so the two notices below
        // wait until the callback has had its chance to attach one.
        join.onJoined(join.player);
        tellOfDamage(*join.player, join.damage);
        tellOfFailingSaves(*join.player);
    }
}

bool ServerWorld::isJoining(const std::string& name) const
{
    // The name compared is the account's, which makePlayer puts over whatever the stored state
    // held.
    return std::any_of(joins.begin(), joins.end(), [&](const Join& join) { return join.player->name == name; });
}

void ServerWorld::failJoins()
{
    // The list is moved out first, so a callback finds no one joining, and anything it does to
    // joins can't disturb this loop.
    std::vector<Join> failed = std::move(joins);
    joins.clear();
    for (Join& join : failed) {
        join.search.reset();
        join.onJoined(nullptr);
    }
}

void ServerWorld::removePlayer(const std::string& name)
{
    checkWorldThread("removePlayer");
    const auto found = players.find(name);
    // Asking for a name that isn't in the map is a program error and crashes; callers can't use
    // this as a harmless "remove if present".
    if (found == players.end())
        crash(formatString("Sanity check failed: removing player '$+', who is not in the game", name));
    // A copy of the shared pointer, since erasing the entry drops the map's own. The name is read
    // again after the erase, so it must not be a reference to the map's key.
    const std::shared_ptr<PlayerConnection> connection = found->second;
    // Out of the map before the broadcasts, so the delete message and the farewell go to the
    // remaining players only.
    players.erase(found);
    const uint64_t id = connection->player->getId();
    entities.remove(id);
    sendDeleteEntityMessageToClients(id);
    sendChatToAllPlayers(formatString("'$+' left the game.", name), glm::vec3(Color::success));
    if (connection->messenger)
        connection->messenger->disconnect();
}

// Null also for a player who is still joining, as it enters the map only in admit.
std::shared_ptr<Player> ServerWorld::getPlayer(const std::string& name) const
{
    const auto found = players.find(name);
    return found == players.end() ? nullptr : found->second->player;
}

std::shared_ptr<PlayerConnection> ServerWorld::getConnection(const std::string& name) const
{
    const auto found = players.find(name);
    return found == players.end() ? nullptr : found->second;
}

// Returns copies, so a caller can kick or remove players while walking the list.
std::vector<std::string> ServerWorld::getPlayerNames() const
{
    std::vector<std::string> names;
    names.reserve(players.size());
    for (const auto& [name, connection] : players)
        names.push_back(name);
    return names;
}

// The entry stays in the map, which lets close() call this from inside its loop over the players.
// Without a messenger the player is only marked.
bool ServerWorld::kickPlayer(const std::string& name, const std::string& reason)
{
    const std::shared_ptr<PlayerConnection> connection = getConnection(name);
    if (!connection)
        return false;
    connection->kicked = true;
    if (connection->messenger) {
        connection->messenger->sendKickedFromServerMessage(reason);
        // A kicked client that stays silent would keep its place (and its chat) until a read timed
        // out: the connection ends once the kick has reached it, ahead of any chunk data queued.
        connection->messenger->shutDownWhenWritten();
    }
    return true;
}

void ServerWorld::sendChatToAllPlayers(const std::string& text, glm::vec3 colour)
{
    checkWorldThread("sendChatToAllPlayers");
    forEachMessenger([&](Messenger& messenger) { messenger.sendChat(text, colour); });
}

void ServerWorld::tellPlayers(const std::string& text) { sendChatToAllPlayers(text, glm::vec3(Color::warning)); }

// Read by makePlayer, so players made earlier keep the distances they were given.
void ServerWorld::setViewDistance(int horizontal, int vertical)
{
    horizontalViewDistance = horizontal;
    verticalViewDistance = vertical;
}

void ServerWorld::onBlockGridUpdated(glm::ivec3 pos, int blockId, uint8_t meta)
{
    // Nobody would receive them: a player who joins gets the chunks as they are.
    if (players.empty())
        return;
    // Changes are kept in order and not merged: a block changed twice is sent twice, and the later
    // state arrives last.
    blockUpdates.push_back({ pos, blockId, meta });
}

void ServerWorld::close()
{
    // Set before the callbacks run, so one that tries to join again is refused by joinPlayer.
    closed = true;
    failJoins();
    // A world that stopped on a fatal error tells its players why.
    const std::string reason = fatalError.empty() ? std::string(shutdownReason) : fatalError;
    for (const auto& [name, connection] : players) {
        kickPlayer(name, reason);
        // What a command changed since the last tick (a teleport just before the stop) is in
        // the final save too.
        connection->player->serializeState(getPlanner().newFile(playerFileName(name)));
    }
    // Comes last, so the player states planned above are there for the final save.
    LocalWorld::close();
}

void ServerWorld::update()
{
    checkWorldThread("update");
    // A tick sends every player's movement to every client: the send threads are woken once at
    // its end instead of once per frame.
    forEachMessenger([](Messenger& messenger) { messenger.holdWakes(); });
    advanceJoins();
    LocalWorld::update();
    // Runs after the tick, to include its block changes, and before the release, so that their
    // frame goes out with the same wake.
    sendBlockUpdates();
    forEachMessenger([](Messenger& messenger) { messenger.releaseWakes(); });
}

void ServerWorld::sendBlockUpdates()
{
    if (players.empty() || blockUpdates.empty())
        return;
    std::vector<uint8_t> payload;
    // Each change takes 20 bytes: 12 for the position, 4 for the block id, 1 for meta and 3 zeros.
    // Three changes make a payload of 60.
    payload.reserve(blockUpdates.size() * BlockUpdate::encodedSize);
    for (const BlockUpdate& update : blockUpdates)
        serializeInto(payload, update.position, update.blockId, update.meta, uint8_t(0), uint8_t(0), uint8_t(0));
    blockUpdates.clear();
    forEachMessenger([&](Messenger& messenger) {
        messenger.sendRaw(Protocol::MessageType::BlockUpdates, payload.data(), static_cast<uint32_t>(payload.size()));
    });
}

// The local world is asked only once the last player is gone. Waiting joins need no check, because
// close() has already failed them.
bool ServerWorld::isShutdownReady() { return players.empty() && LocalWorld::isShutdownReady(); }

void ServerWorld::sendMessageToEntity(uint64_t id, const void* data, size_t size)
{
    // A player's private messages (its panels, inventory, milestones, pins) go to its own
    // connection alone, what its own client chose (the slot in use) to the others alone; what
    // everyone sees of it, and every other entity's messages, to everyone.
    const PlayerConnection* const owner = findConnectionOf(id);
    const Player::Audience audience
        = owner ? Player::audienceOf(static_cast<const uint8_t*>(data), size) : Player::Audience::EveryUser;
    // An entity without a connection was given EveryUser above, so owner is not null here, nor
    // where OtherUsers is handled below.
    if (audience == Player::Audience::OwnUser) {
        if (owner->messenger)
            owner->messenger->sendEntityMessage(id, data, size);
        return;
    }
    // Null when nobody is to be left out; no messenger's address equals it, so everyone gets the
    // message.
    Messenger* const skipped = audience == Player::Audience::OtherUsers ? owner->messenger.get() : nullptr;
    forEachMessenger([&](Messenger& messenger) {
        if (&messenger != skipped)
            messenger.sendEntityMessage(id, data, size);
    });
}

// The map is keyed by name, so finding an entity id means looking through all players. The pointer
// returned is good only while the entry stays in the map.
const PlayerConnection* ServerWorld::findConnectionOf(uint64_t entityId) const
{
    for (const auto& [name, connection] : players) {
        if (connection->player->getId() == entityId)
            return connection.get();
    }
    return nullptr;
}

void ServerWorld::onPlayerUpdateOver(Player& player)
{
    player.serializeState(getPlanner().newFile(playerFileName(player.getName())));
    player.sendPlayerState();
}

void ServerWorld::sendCreateEntityMessageToClients(std::shared_ptr<Entity> entity)
{
    forEachMessenger([&](Messenger& messenger) { messenger.sendCreateEntityMessage(entity); });
}

void ServerWorld::sendDeleteEntityMessageToClients(uint64_t id)
{
    // Carries the bare id, so it can be sent after the entity has been removed, as removePlayer
    // does.
    forEachMessenger([&](Messenger& messenger) { messenger.sendSerial(Protocol::MessageType::DeleteEntity, id); });
}

void ServerWorld::onPlayerMessage(Player& player, const void* data, size_t size)
{
    const auto* const bytes = static_cast<const uint8_t*>(data);
    uint32_t type = 0;
    deserialize(bytes, size, type);
    // Four bytes of type, then the text up to the end of the message, without a terminator: a
    // message of 9 bytes holds 5 of text. One with no text isn't treated as chat and goes to the
    // local world.
    if (size > 4 && type == chatMessage) {
        onChatLine(player, cleanPeerText({ reinterpret_cast<const char*>(bytes) + 4, size - 4 }));
        return;
    }
    // The size must match exactly; a movement type with another length isn't checked here and goes
    // to the local world.
    if (size == Player::playerStateMessageSize && type == movementMessage) {
        player.checkClientState(bytes, size);
        return;
    }
    LocalWorld::onPlayerMessage(player, data, size);
}

void ServerWorld::onChatLine(Player& player, std::string text)
{
    if (text.empty())
        return;
    // The connection is matched by player object as well as by name, since the name may by now
    // belong to another login of the account.
    if (const std::shared_ptr<PlayerConnection> connection = getConnection(player.getName());
        connection && connection->player.get() == &player) {
        std::string reply;
        // Asked before commands are told apart from chat, so a command counts against the
        // allowance too. A reply may come with an admitted line as well as with a refused one.
        const bool admitted = connection->chat.admit(text, ChatAllowance::Clock::now(), reply);
        if (!reply.empty())
            player.writeChat(reply, glm::vec3(Color::error));
        if (!admitted)
            return;
    }
    if (text.front() == '/') {
        // The slash is cut off: "/kick ann" is processed as "kick ann". Commands are neither
        // logged nor broadcast here.
        processCommand(player, text.substr(1));
        return;
    }
    Log::info(formatString("[CHAT] <$+> $+", player.getName(), text));
    sendChatToAllPlayers(formatString("<$+> $+", player.getName(), text), chatColour);
}

void ServerWorld::playSound(Sound& sound, glm::ivec3 pos, glm::vec3 velocity)
{
    forEachMessenger([&](Messenger& messenger) { messenger.sendPlaySoundMessage(sound.name, pos, velocity); });
}

// Goes to this player's client alone. A line written before admit has made the connection finds
// none and is dropped.
void ServerWorld::onChatWritten(Player& player, const std::string& text, glm::vec3 color)
{
    const std::shared_ptr<PlayerConnection> connection = getConnection(player.getName());
    if (connection && connection->player.get() == &player && connection->messenger)
        connection->messenger->sendChat(text, color);
}

void ServerWorld::onPlayerProtocolError(Player& player, const std::string& text)
{
    const std::shared_ptr<PlayerConnection> connection = getConnection(player.getName());
    if (connection && connection->player.get() == &player && connection->messenger)
        connection->messenger->sendProtocolError(text);
}

void ServerWorld::onBeltViewUpdated(BeltView& view)
{
    forEachMessenger([&](Messenger& messenger) { messenger.sendBeltViewUpdatedMessage(view); });
}

void ServerWorld::onBeltViewRemoved(uint64_t id)
{
    forEachMessenger([&](Messenger& messenger) { messenger.sendBeltViewRemovedMessage(id); });
}

} // namespace quarrytide
