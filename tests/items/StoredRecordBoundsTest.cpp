// The limits of the stored records are worked out from the longest id a record names and the
// number of milestones: every registry of this build keeps to those figures, and a world index
// that names every block of this build is far below the index's limit.

#include <gtest/gtest.h>

#include "blocks/BlockRegistry.h"
#include "blocks/Fluid.h"
#include "blocks/FluidRegistry.h"
#include "entities/MilestoneRegistry.h"
#include "entities/Player.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"
#include "support/KindsOnce.h"
#include "world/WorldIndex.h"

namespace quarrytide {

TEST(StoredRecordBounds, EveryKindOfThisBuildKeepsToTheFiguresTheLimitsAreMadeOf)
{
    // Registries of their own, kept to the end of the program as the catalogue tests keep theirs.
    kindsOnce::registerFluidsOnce();
    static BlockRegistry* const blocks = [] {
        auto* const registry = new BlockRegistry;
        registry->registerAllBlocks();
        return registry;
    }();
    static ItemRegistry* const items = [] {
        auto* const registry = new ItemRegistry;
        registry->registerAllItems();
        return registry;
    }();
    MilestoneRegistry milestones;
    milestones.registerAllMilestones();

    std::vector<std::string> blockIds;
    blocks->assignBlockIds(blockIds);
    std::vector<ItemStack> stacks;
    items->getAllStacks(stacks);
    std::vector<std::string> ids = blockIds;
    for (ItemStack& stack : stacks)
        ids.push_back(stack.item->getId());
    fluidRegistry.forEachFluid([&](Fluid* fluid) { ids.push_back(fluid->name); });
    for (const auto& [id, milestone] : milestones.getMilestones())
        ids.push_back(id);
    ASSERT_GT(blockIds.size(), 100u);
    ASSERT_GT(stacks.size(), 100u);
    for (const std::string& id : ids)
        EXPECT_LE(id.size(), maxKindIdBytes) << id;
    EXPECT_LE(milestones.getMilestones().size(), Player::maxMilestones);

    WorldIndex index = WorldIndex::create(true, WorldAvatar::Frog);
    index.getBlockTable() = blockIds;
    std::vector<uint8_t> encoded;
    index.serialize(encoded);
    EXPECT_LT(encoded.size() * 50, WorldIndex::fileKind.maxSize) << encoded.size() << " bytes";
}

} // namespace quarrytide
