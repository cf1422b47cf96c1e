// Digging heard across the shipped server program: alice and bob play through headless remote
// worlds, each with the chunk window that a client's world display gives its world, and OpenAL on
// its null device. alice digs a stone with the chisel she took into her second hotbar slot: her
// own player and bob's copy of her both play the chisel at the stone's centre until she lets go,
// and once she digs it away with the pickaxe of her third slot both fall silent.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/ClientRunChecks.h"
#include "app/LaunchedProgram.h"
#include "audio/AudioManager.h"
#include "audio/SoundPlayback.h"
#include "blocks/Block.h"
#include "entities/Player.h"
#include "foundation/Sound.h"
#include "foundation/Utilities.h"
#include "items/Item.h"
#include "net/RemoteClients.h"
#include "net/ServerLogin.h"
#include "net/ServerProgram.h"
#include "net/ServerSession.h"
#include "net/WorldFileBlocks.h"
#include "support/CaptureStdout.h"
#include "support/HeardSource.h"
#include "support/LookAt.h"
#include "support/TempDir.h"
#include "view/ChunkWindow.h"

namespace quarrytide {

namespace {

using namespace std::chrono_literals;

// On the grass beside the origin, where a player without a record starts.
constexpr glm::ivec3 stonePos { 1, 3, 0 };
const glm::vec3 stoneCentre = glm::vec3(stonePos) + 0.5f;

// The chunk window a world display hands its world, which makes the world's lasting voices.
ChunkWindow& attachWindow(remoteClients::Client& client)
{
    auto window = std::make_unique<ChunkWindow>(*client.world, client.world->getOurPlayer());
    ChunkWindow& attached = *window;
    client.world->setObserver(std::move(window));
    return attached;
}

bool holds(Player& player, int slot, const std::string& itemId)
{
    const ItemStack& stack = player.slots[static_cast<size_t>(slot)];
    return stack.item && stack.item->getId() == itemId;
}

} // namespace

TEST(DigSoundsOverAServer, AnotherPlayersCopyPlaysItsDigAtTheBlockWithTheToolInItsHand)
{
    remoteClients::registerCatalogue();
    TempDir dir;
    test::createFlatServerWorld(dir / "server" / "world.quarrytide");
    ASSERT_NO_FATAL_FAILURE(test::placeBlockInWorldFile(dir / "server" / "world.quarrytide", stonePos, "main:stone"));
    std::string address;
    const std::unique_ptr<LaunchedProgram> server = test::startServerWithAlice(dir, address);
    ASSERT_FALSE(address.empty());

    const std::string savedAssetsDir = envVars.assetsDir;
    envVars.assetsDir = generatedAssetsDir();
    {
        CaptureStdout capture;
        AudioManager::init();
        loadSound(Sound::chisel);
        const std::string log = capture.finish();
        ASSERT_TRUE(AudioManager::isAudioEnabled()) << log;
    }

    TempDir clientDir;
    const remoteClients::WorkingDirectory inClientDir(clientDir.path());
    initServerSessionTable();
    ASSERT_EQ(registerOnServer(address, "bob", "bobpass", 60000ms),
        "Account created and automatically approved. You can now log in.");
    PasswordAuthenticator alicePassword("alice", "alicepass");
    PasswordAuthenticator bobPassword("bob", "bobpass");
    remoteClients::Client alice(remoteClients::logIn(address, alicePassword));
    remoteClients::Client bob(remoteClients::logIn(address, bobPassword));
    ChunkWindow& aliceWindow = attachWindow(alice);
    ChunkWindow& bobWindow = attachWindow(bob);
    Player& alicePlayer = alice.player();
    const uint64_t aliceId = alicePlayer.getId();
    std::shared_ptr<Player> aliceSeenByBob;
    const auto tick = [&](const auto& condition) { return remoteClients::tickUntil({ &alice, &bob }, condition); };
    ASSERT_TRUE(tick([&] {
        aliceSeenByBob = bob.copyOf(aliceId);
        return aliceSeenByBob && remoteClients::standsOnGround(alicePlayer)
            && bob.world->getBlockAt(stonePos) != nullptr;
    })) << "alice on the ground, seen by bob beside the stone";

    // Dirt in her first slot, so that a copy that took the first slot for the one in use would
    // hear her bare hand; the chisel in her second, the pickaxe in her third.
    for (const char* item : { "main:dirt", "main:chisel", "main:bronzePickaxe" })
        alicePlayer.sendChat(std::string("/giveme ") + item);
    ASSERT_TRUE(tick([&] {
        return holds(*aliceSeenByBob, 0, "main:block") && holds(*aliceSeenByBob, 1, "main:chisel")
            && holds(*aliceSeenByBob, 2, "main:bronzePickaxe") && holds(alicePlayer, 2, "main:bronzePickaxe");
    })) << "alice's hotbar as bob sees it";

    // The chisel digs for 200 ticks; she lets go long before.
    alicePlayer.onSetHUD(2);
    lookAt(alicePlayer, glm::dvec3(stoneCentre));
    alicePlayer.controlFlags |= Player::ControlFlag::dig;
    ASSERT_TRUE(tick([&] {
        return hear(aliceSeenByBob->digSound.get()).plays(Sound::chisel)
            && hear(alicePlayer.digSound.get()).plays(Sound::chisel);
    })) << "the chisel's dig heard by alice and by bob";
    for (Player* copy : { aliceSeenByBob.get(), &alicePlayer }) {
        const HeardSource voice = hear(copy->digSound.get());
        EXPECT_TRUE(voice.looping);
        EXPECT_EQ(voice.position, stoneCentre);
        EXPECT_FALSE(voice.relativeToListener);
        EXPECT_FLOAT_EQ(voice.rolloff, 0.5f);
    }
    alicePlayer.controlFlags &= ~uint32_t(Player::ControlFlag::dig);
    ASSERT_TRUE(tick([&] {
        return !hear(aliceSeenByBob->digSound.get()).playing && !hear(alicePlayer.digSound.get()).playing;
    })) << "the dig still heard with the button up";
    EXPECT_EQ(bob.world->getBlockAt(stonePos)->getId(), "main:stone");

    // The pickaxe digs it away; the block gone, nobody hears the dig any more.
    alicePlayer.onSetHUD(3);
    alicePlayer.controlFlags |= Player::ControlFlag::dig;
    ASSERT_TRUE(tick([&] { return bob.world->getBlockAt(stonePos)->getId() == "main:air"; })) << "the stone dug away";
    EXPECT_FALSE(hear(aliceSeenByBob->digSound.get()).playing);
    ASSERT_TRUE(tick([&] { return alice.world->getBlockAt(stonePos)->getId() == "main:air"; }));
    EXPECT_FALSE(hear(alicePlayer.digSound.get()).playing);
    alicePlayer.controlFlags &= ~uint32_t(Player::ControlFlag::dig);
    EXPECT_EQ(alice.world->getFatalError(), "");
    EXPECT_EQ(bob.world->getFatalError(), "");

    // As a world display leaves its world: the window first, then the world; the voices go with
    // the players, before the device closes.
    aliceSeenByBob.reset();
    aliceWindow.purge();
    bobWindow.purge();
    alice.leave();
    bob.leave();
    AudioManager::shutdown();
    envVars.assetsDir = savedAssetsDir;
}

} // namespace quarrytide
