/*
 * Checks equipment both as single items and as worn by a player. The first test asks each kind for
 * its map level, stack limit and fit in an equipment slot, then tries a map's drawing and its
 * neutral answers. The second fills the four slots and runs the air physics update by update,
 * reading the player's velocity next to the fuel and wear left in the worn stacks.
 */
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "EquipmentTestKinds.h"
#include "RecordingPainter.h"
#include "entities/MovementPhysics.h"

namespace quarrytide::equipmentItemsTest {

using namespace equipmentTest;
// Named here, since other item tests bring a kinds() of their own into the enclosing namespace.
using equipmentTest::kinds;

// Gives -1 for an item that isn't equipment at all, which keeps it apart from 0, the level of
// equipment without a map.
int mapLevelOf(Item& kind)
{
    auto* const equipment = dynamic_cast<IEquipment*>(&kind);
    return equipment ? static_cast<int>(equipment->getMapLevel()) : -1;
}

class WornEquipment : public WearerFixture { };

TEST_F(WornEquipment, EveryKindIsWornOneToASlotAndOnlyTheMapsGiveAMap)
{
    auto& k = kinds();
    struct Case {
        Item& kind;
        int mapLevel;
    };
    const Case cases[] = {
        { k.carvedMap, 1 },
        { k.paperMap, 2 },
        { k.cheatMap, 3 },
        { k.jetpack, 0 },
        { k.runningShoes, 0 },
        { k.capsule, 0 },
    };
    for (const Case& test : cases) {
        EXPECT_EQ(mapLevelOf(test.kind), test.mapLevel) << test.kind.getId();
        EXPECT_EQ(test.kind.getMaxStackSize(), 1) << test.kind.getId();
        EXPECT_TRUE(player->isAllowedStackInSlot(Player::firstEquipmentSlot, ItemStack(test.kind, 1)))
            << test.kind.getId();
    }

    ItemStack map(k.paperMap, 1);
    EXPECT_EQ(k.paperMap.getDisplayName(map), "Paper Map");
    RecordingPainter painter;
    k.paperMap.draw(painter, 3, 4, map);
    EXPECT_EQ(painter.lines, (std::vector<std::string> { "color 1", "material 3 4" }));
    // A map neither moves the player nor holds fuel for others.
    EXPECT_EQ(k.paperMap.generateThrust(map), 0.0f);
    EXPECT_EQ(k.paperMap.generateAcceleration(map), 0.0f);
    EXPECT_EQ(k.paperMap.pullFluidForEquipment(map, "main:petrol", 10), 0);
}

TEST_F(WornEquipment, TheFirstWornItemThatStillWorksIsTheOneSpent)
{
    wear(0, ItemStack(kinds().jetpack, 1));
    wear(1, ItemStack(kinds().runningShoes, 1));
    // The jetpack in slot 0 has no petrol, so the thrust has to come from this one, whose two
    // units last for two updates.
    wear(2, jetpackWith(2));
    wear(3, ItemStack(kinds().cheatMap, 1));
    player->controlFlags = Player::forward | Player::sprint | Player::thrust;

    AirMovementPhysics::instance.updatePlayer(*player);
    // The shoes add their 0.03 to a speed of 0.09, making 0.12 after one update.
    EXPECT_NEAR(glm::length(glm::vec2(player->velocity)), 0.09f + 0.03f, 1e-6f);
    EXPECT_FLOAT_EQ(player->velocity.z, 0.013f);
    EXPECT_EQ(kinds().runningShoes.getTicksLeft(worn(1)), 5184000 - 1);
    EXPECT_EQ(kinds().jetpack.getFluidAmount(worn(2)), 1);
    EXPECT_EQ(kinds().jetpack.getFluidAmount(worn(0)), 0);

    AirMovementPhysics::instance.updatePlayer(*player);
    AirMovementPhysics::instance.updatePlayer(*player);
    // Three updates have run on petrol for two, so the upward speed is 2 * 0.013 = 0.026 and not
    // 0.039.
    EXPECT_FLOAT_EQ(player->velocity.z, 0.026f);
    EXPECT_EQ(kinds().jetpack.getFluidAmount(worn(2)), 0);
}

} // namespace quarrytide::equipmentItemsTest
