// The nuclear reactor's controller block: its lead-casing shell, placement on a complete shell,
// its panel, its drops, and the sprite, light and sound of the reacting and meltdown states.

#include "support/KindsOnce.h"
#include "machines/MultiBlockFixture.h"

#include <set>
#include <tuple>

#include "blocks/kinds/NuclearReactor.h"
#include "controllers/ControllerRegistry.h"
#include "foundation/Sound.h"
#include "items/BlockItem.h"

namespace quarrytide {

using namespace multiBlockTest;

namespace nuclearBlockTest {
using Part = MultiBlock::Structure::Part;

// Stands in for the reactor's panel: keeps the arguments it was connected with.
class ReactorPanelStandIn : public Controller {
public:
    explicit ReactorPanelStandIn(Player& player)
        : Controller(player)
    {
    }

    void onConnect(const uint8_t* data, size_t size) override { arguments.assign(data, data + size); }

    std::vector<uint8_t> arguments;
};

class NuclearReactorBlock : public MultiBlockFixture {
protected:
    NuclearReactorBlock()
    {
        static const bool registered = [] {
            kindsOnce::registerBlockOnce(std::make_unique<NuclearReactor>("main:nuclearReactor"));
            kindsOnce::registerItemOnce<BlockItem>("main:block");
            kindsOnce::registerItemOnce(makeTestItem("main:steelIngot", "Steel Ingot"));
            controllerRegistry.registerController(NuclearReactor::panelName,
                [](Player& player) { return std::make_unique<ReactorPanelStandIn>(player); });
            return true;
        }();
        (void)registered;
    }

    static NuclearReactor& reactorKind()
    {
        return dynamic_cast<NuclearReactor&>(*blockRegistry.getBlockByName("main:nuclearReactor"));
    }
    static const std::vector<Part>& shell() { return reactorKind().getStructure().getParts(); }

    // Every casing of the shell in the orientation, but the part at skip.
    void buildShell(int orientation, size_t skip = SIZE_MAX)
    {
        for (size_t index = 0; index < shell().size(); ++index) {
            if (index != skip)
                world->setBlockAt(MultiBlock::Structure::getPartCell(shell()[index], origin, orientation),
                    "main:leadCasing", 0, true);
        }
    }

    std::optional<uint8_t> placementMeta()
    {
        uint8_t meta = 0;
        if (!reactorKind().canPlace(*world, player(), origin, Side::Top, meta))
            return std::nullopt;
        return meta;
    }
};
} // namespace nuclearBlockTest

using nuclearBlockTest::NuclearReactorBlock;
using nuclearBlockTest::Part;

TEST_F(NuclearReactorBlock, TheShellIs217LeadCasingsOnTheBoxSurfaceInCheckingOrder)
{
    ASSERT_EQ(shell().size(), 217u);
    std::set<std::tuple<int, int, int>> cells;
    for (const Part& part : shell()) {
        EXPECT_EQ(part.blockName, "main:leadCasing");
        cells.insert({ part.right, part.into, part.up });
    }
    std::set<std::tuple<int, int, int>> surface;
    for (int right = -3; right <= 3; ++right) {
        for (int into = 0; into <= 6; ++into) {
            for (int up = -3; up <= 3; ++up) {
                const bool inner = std::abs(right) < 3 && into > 0 && into < 6 && std::abs(up) < 3;
                if (!inner && !(right == 0 && into == 0 && up == 0))
                    surface.insert({ right, into, up });
            }
        }
    }
    EXPECT_EQ(cells, surface);

    const auto at = [](size_t index) {
        const Part& part = shell()[index];
        return std::make_tuple(part.right, part.into, part.up);
    };
    // Floor and roof in pairs, then per layer the side walls in pairs, then back and front.
    EXPECT_EQ(at(0), std::make_tuple(-3, 0, -3));
    EXPECT_EQ(at(1), std::make_tuple(-3, 0, 3));
    EXPECT_EQ(at(2), std::make_tuple(-3, 1, -3));
    EXPECT_EQ(at(97), std::make_tuple(3, 6, 3));
    EXPECT_EQ(at(98), std::make_tuple(-3, 0, -2));
    EXPECT_EQ(at(99), std::make_tuple(3, 0, -2));
    EXPECT_EQ(at(112), std::make_tuple(-2, 6, -2));
    EXPECT_EQ(at(113), std::make_tuple(-2, 0, -2));
    // In the controller's layer the front skips the controller's own cell.
    const size_t middleLayer = 98 + 2 * 24;
    EXPECT_EQ(at(middleLayer + 14 + 4), std::make_tuple(0, 6, 0));
    EXPECT_EQ(at(middleLayer + 14 + 5), std::make_tuple(1, 6, 0));
    EXPECT_EQ(at(216), std::make_tuple(2, 0, 2));
}

TEST_F(NuclearReactorBlock, PlacesOnlyInTheFrontOfACompleteShellWhateverTheInsideHolds)
{
    openLoaded();
    EXPECT_EQ(placementMeta(), std::nullopt);
    buildShell(3, 200);
    EXPECT_EQ(placementMeta(), std::nullopt);

    buildShell(3);
    const glm::ivec3 inner = MultiBlock::Structure::getPartCell({ 1, 3, -1, "" }, origin, 3);
    world->setBlockAt(inner, "main:testStone", 0, true);
    EXPECT_EQ(placementMeta(), std::optional<uint8_t>(3));
}

TEST_F(NuclearReactorBlock, UsingOpensThePanelAndBreakingDropsTheBlockThenTheSlots)
{
    openLoaded();
    buildShell(0);
    world->setBlockAt(origin, "main:nuclearReactor", 0, true);
    auto& reactor = dynamic_cast<MNuclearReactor&>(*world->getMachine(origin));
    use(origin, Side::North);
    auto* const panel = dynamic_cast<nuclearBlockTest::ReactorPanelStandIn*>(player().getController());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->arguments, serialize(origin));

    reactor.setStackInSlot(MNuclearReactor::rechargeSlotIndex, ItemStack("main:steelIngot", 1));
    reactor.setStackInSlot(2, ItemStack(localWorldTest::pebble(), 4));
    std::vector<ItemStack> drops;
    reactorKind().getHarvestedStacks(*world, origin, drops);
    ASSERT_EQ(drops.size(), 3u);
    ItemStack block = reactorKind().toItemStack(1);
    EXPECT_TRUE(drops[0] == block);
    EXPECT_EQ(drops[1].item, &localWorldTest::pebble());
    EXPECT_EQ(drops[2].item->getId(), "main:steelIngot");
}

TEST_F(NuclearReactorBlock, ReactingGlowsBlueAndHumsAndAMeltdownSoundsTheAlarm)
{
    NuclearReactor& kind = reactorKind();
    EXPECT_EQ(kind.getDisplayName(), "Nuclear reactor");
    EXPECT_FLOAT_EQ(kind.getHardness(), 60.0f);
    const struct {
        uint8_t meta;
        glm::vec3 light;
        Sound* sound;
        const char* sprite;
    } cases[] = {
        { 0x0, glm::vec3(0.0f), &Sound::NONE, "dormant" },
        { 0x5, glm::vec3(0.1f, 0.5f, 1.0f), &Sound::nuclearReactor, "reacting" },
        { 0x8, glm::vec3(0.0f), &Sound::meltdown, "dormant" },
        // Exploding: both bits; the sprite index wraps past the last state.
        { 0xE, glm::vec3(0.1f, 0.5f, 1.0f), &Sound::meltdown, "reacting" },
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(kind.getLightColor(entry.meta), entry.light) << int(entry.meta);
        EXPECT_EQ(&kind.getBackgroundSound(entry.meta), entry.sound) << int(entry.meta);
        const size_t state = SpriteBlock::selectState(entry.meta, kind.getSprites().size());
        EXPECT_EQ(kind.getSprites()[state].name, entry.sprite) << int(entry.meta);
    }
    EXPECT_EQ(kind.getLightOffset(1), glm::ivec3(0, 4, 4));
    EXPECT_EQ(kind.getLightOffset(0), glm::ivec3(4, 0, 4));
}

} // namespace quarrytide
