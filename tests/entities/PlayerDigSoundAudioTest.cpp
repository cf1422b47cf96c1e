// The player's dig voice in a single-player flat world of the shipped kinds, opened from the
// command line as the client does and ticked through its world display, with OpenAL on its null
// device: each tool on a block it digs, and the hand on the kinds it digs, sound at the block's
// centre while the dig goes on, loop without a restart from tick to tick, and fall silent when the
// block breaks, the button is released, the player looks away or changes slot. Without audio the
// dig runs as before and nothing sounds.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientRunChecks.h"
#include "app/Settings.h"
#include "app/TerrainDumpWorlds.h"
#include "audio/AudioManager.h"
#include "audio/SoundPlayback.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "entities/Player.h"
#include "foundation/Running.h"
#include "foundation/Sound.h"
#include "foundation/Utilities.h"
#include "items/IEnergyContainingItem.h"
#include "items/ItemRegistry.h"
#include "screens/Display.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/HeardSource.h"
#include "support/KindsOnce.h"
#include "support/LookAt.h"
#include "support/TempDir.h"
#include "support/TestPool.h"
#include "view/WorldDisplay.h"
#include "world/LocalWorld.h"
#include "worldgen/FlatWorldType.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace {

// The player stands on the grass (its top at z = 0) and digs the block two cells ahead of it,
// one above the ground.
constexpr glm::dvec3 standingPoint { 0.5, 0.5, 0.0 };
constexpr glm::ivec3 target { 0, 2, 1 };
const glm::vec3 targetCentre = glm::vec3(target) + 0.5f;

void registerShippedKinds()
{
    static const bool registered = [] {
        startTestPool();
        kindsOnce::registerFluidsOnce();
        kindsOnce::registerWorldComponentsOnce();
        blockRegistry.registerAllBlocks();
        // The collision boxes that the client's loading screen builds with the block art.
        blockRegistry.loadBoxesOnServer();
        itemRegistry.registerAllItems();
        worldTypeRegistry.registerAllWorldTypes();
        return true;
    }();
    (void)registered;
}

ItemStack stackOf(const std::string& id)
{
    if (id.empty())
        return {};
    Item* const item = itemRegistry.getItemByName(id);
    EXPECT_NE(item, nullptr) << id;
    if (!item)
        return {};
    ItemStack stack(*item, 1);
    if (auto* const charged = dynamic_cast<IEnergyContainingItem*>(item))
        charged->pushEnergy(stack, 1000);
    return stack;
}

class PlayerDigSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedAssetsDir = envVars.assetsDir;
        envVars.assetsDir = generatedAssetsDir();
        registerShippedKinds();
        savedViewDistances = { settings.horizontalViewDistance, settings.verticalViewDistance };
        settings.horizontalViewDistance = 1;
        settings.verticalViewDistance = 1;
        const std::string file = makeTypedWorld(
            dir / "flat.quarrytide", "main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
        handleClientCommandLine({ "client", "--singleplayer", file });
        display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
        ASSERT_TRUE(display);
        world = dynamic_cast<LocalWorld*>(display->getWorld().get());
        ASSERT_NE(world, nullptr);
        player = display->getPlayer().get();
        player->position = standingPoint;
        ASSERT_TRUE(tickUntil([&] { return player->areChunksLoaded() && player->onGround; }))
            << "the player never stood on loaded ground";
    }
    void TearDown() override
    {
        if (display)
            display->onQuit();
        display.reset();
        while (!Display::navStack.empty())
            Display::navStack.pop();
        EXPECT_TRUE(waitForTestPool());
        // The world and its players, with their voices, are gone before the device closes.
        AudioManager::shutdown();
        running = true;
        settings.horizontalViewDistance = savedViewDistances.first;
        settings.verticalViewDistance = savedViewDistances.second;
        envVars.assetsDir = savedAssetsDir;
    }

    // Audio on the null device with the digging sounds loaded from the generated assets.
    static void startAudio()
    {
        CaptureStdout capture;
        AudioManager::init();
        for (Sound* sound :
            { &Sound::axe, &Sound::pickaxe, &Sound::chisel, &Sound::drill, &Sound::dirtDigging, &Sound::leavesDigging })
            loadSound(*sound);
        const std::string log = capture.finish();
        ASSERT_TRUE(AudioManager::isAudioEnabled()) << log;
    }

    // One tick of the world, as the display's fixed update runs it.
    void tick() { display->update(); }
    bool tickUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            tick();
        }
        return true;
    }

    // Puts the block in the target cell and the stack in the selected slot, aims at the block and
    // holds the button down.
    void startDigging(const std::string& block, const std::string& tool)
    {
        world->setBlockAt(target, block, 0, true);
        player->slots[0] = stackOf(tool);
        player->selectedSlot = 0;
        lookAt(*player, glm::dvec3(targetCentre));
        player->controlFlags |= Player::ControlFlag::dig;
        tick();
    }
    void release()
    {
        player->controlFlags &= ~uint32_t(Player::ControlFlag::dig);
        tick();
    }
    HeardSource heard() const { return hear(player->digSound.get()); }
    std::string blockAtTarget() const { return world->getBlockAt(target)->getId(); }

    TempDir dir;
    std::string savedAssetsDir;
    std::pair<int, int> savedViewDistances;
    std::shared_ptr<WorldDisplay> display;
    LocalWorld* world = nullptr;
    Player* player = nullptr;
};

} // namespace

TEST_F(PlayerDigSound, EachToolAndTheHandSoundTheirDigAtTheBlockUntilItEnds)
{
    // Without an audio device the dig runs as before, and the player keeps no voice.
    startDigging("main:dirt", "");
    EXPECT_EQ(player->digActive, 1u);
    EXPECT_EQ(player->digSound, nullptr);
    release();
    EXPECT_EQ(player->digActive, 0u);

    ASSERT_NO_FATAL_FAILURE(startAudio());
    enum class End { Break, Release };
    struct Case {
        const char* tool;
        const char* block;
        Sound& sound;
        End end;
    };
    const Case cases[] = {
        { "main:stoneAxe", "main:oakLog", Sound::axe, End::Release },
        { "main:bronzePickaxe", "main:stone", Sound::pickaxe, End::Break },
        { "main:chisel", "main:stone", Sound::chisel, End::Release },
        { "main:electricDrill", "main:stone", Sound::drill, End::Break },
        // A tool on a block the hand may dig sounds of the block, as the hand does.
        { "main:bronzePickaxe", "main:dirt", Sound::dirtDigging, End::Release },
        { "", "main:dirt", Sound::dirtDigging, End::Break },
        { "", "main:grass", Sound::dirtDigging, End::Release },
        { "", "main:sand", Sound::dirtDigging, End::Break },
        { "", "main:leaves", Sound::leavesDigging, End::Break },
    };
    for (const Case& digging : cases) {
        SCOPED_TRACE(std::string(digging.tool) + " on " + digging.block);
        startDigging(digging.block, digging.tool);
        ASSERT_EQ(player->digActive, 1u);
        ASSERT_EQ(player->digPosition, target);
        HeardSource voice = heard();
        EXPECT_TRUE(voice.plays(digging.sound)) << voice.playing << " " << voice.buffer;
        EXPECT_TRUE(voice.looping);
        EXPECT_EQ(voice.position, targetCentre);
        EXPECT_FALSE(voice.relativeToListener);
        EXPECT_FLOAT_EQ(voice.rolloff, 0.5f);

        // The next tick of the same dig leaves the voice where it is in its sound.
        const int middle = moveToMiddle(player->digSound.get());
        ASSERT_GT(middle, 0);
        tick();
        ASSERT_EQ(player->digActive, 1u) << "the dig ended after two ticks";
        voice = heard();
        EXPECT_TRUE(voice.plays(digging.sound));
        EXPECT_GE(voice.sampleOffset, middle) << "the voice started over";

        if (digging.end == End::Break) {
            ASSERT_TRUE(tickUntil([&] { return blockAtTarget() == "main:air"; })) << "the block never broke";
            EXPECT_FALSE(heard().playing) << "still digging a broken block";
            release();
        } else {
            release();
            EXPECT_FALSE(heard().playing) << "still digging with the button up";
            EXPECT_EQ(blockAtTarget(), digging.block);
        }
        EXPECT_FALSE(heard().playing);
    }

    // A block the hand cannot dig is not dug, and nothing sounds.
    startDigging("main:stone", "");
    EXPECT_EQ(player->digActive, 0u);
    EXPECT_FALSE(heard().playing);
    release();
}

TEST_F(PlayerDigSound, ChangingTheSlotOrLookingAwayEndsTheVoiceAndTheNextToolsDigSwitchesIt)
{
    ASSERT_NO_FATAL_FAILURE(startAudio());
    startDigging("main:stone", "main:bronzePickaxe");
    player->slots[1] = stackOf("main:chisel");
    ASSERT_TRUE(heard().plays(Sound::pickaxe));

    // Key 2 takes the chisel: the pickaxe's dig is over at once, and the next tick digs on with
    // the chisel and its sound.
    player->onSetHUD(2);
    EXPECT_FALSE(heard().playing);
    tick();
    EXPECT_EQ(player->getSelectedSlot(), 1);
    EXPECT_EQ(player->digActive, 1u);
    EXPECT_TRUE(heard().plays(Sound::chisel));

    // Key 3 empties the hand, which cannot dig stone: silence, and it stays.
    player->onSetHUD(3);
    EXPECT_FALSE(heard().playing);
    tick();
    tick();
    EXPECT_EQ(player->digActive, 0u);
    EXPECT_FALSE(heard().playing);

    // Back to the pickaxe, then a look at the sky ends the dig.
    player->onSetHUD(1);
    tick();
    EXPECT_TRUE(heard().plays(Sound::pickaxe));
    player->pitch = -1.5f;
    tick();
    EXPECT_EQ(player->digActive, 0u);
    EXPECT_FALSE(heard().playing);
    EXPECT_EQ(blockAtTarget(), "main:stone");
}

} // namespace quarrytide
