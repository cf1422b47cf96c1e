#pragma once
// A local world with the decorative and lighting kinds registered and their collision boxes
// loaded, and its chunks at the origin and below it ready (test stone fills z < 0): stone and
// dirt with their slabs and stairs, the torch, the door, bricks, glass, the crystals and the
// centrifuge, with the block item, the screwdriver and lapis as items. Sounds played are
// recorded, so a test can tell a silent change from a placement.

#include <memory>
#include <string>
#include <vector>

#include "blocks/BasicBlock.h"
#include "blocks/IBlockAtlas.h"
#include "blocks/kinds/Blob.h"
#include "blocks/kinds/Bricks.h"
#include "blocks/kinds/Centrifuge.h"
#include "blocks/kinds/Chain.h"
#include "blocks/kinds/Crystal.h"
#include "blocks/kinds/Door.h"
#include "blocks/kinds/Glass.h"
#include "blocks/kinds/Torch.h"
#include "blocks/kinds/Zype.h"
#include "entities/ItemEntity.h"
#include "entities/VoxelSprite.h"
#include "foundation/Bitmap.h"
#include "foundation/Sound.h"
#include "items/BlockItem.h"
#include "support/KindsOnce.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace kindsTest {

// Voxel boxes of a state description, for comparing whole lists.
using VoxelBoxes = std::vector<BoundingBox<int>>;

class DiscardingAtlas : public IBlockAtlas {
public:
    uint32_t addSprite(const BlockSprite&) override { return emptySpace; }
};

inline void loadBoxes(Block& block)
{
    DiscardingAtlas atlas;
    Bitmap icon(glm::uvec2(8), nullptr);
    VoxelSprite itemSprite(glm::ivec3(8));
    block.loadBlockSprites(atlas, icon, itemSprite);
}

struct Kinds {
    Block& stone;
    Block& dirt;
    Torch& torch;
    Door& door;
    Bricks& bricks;
    Glass& glass;
    Crystal& lapisCrystal;
    Crystal& quartzCrystal;
    Centrifuge& centrifuge;
    BlockItem& blockItem;
    Item& screwdriver;
    Item& lapis;
};

// Registered once per test program, before any test opens a world.
inline const Kinds& kinds()
{
    static const Kinds registered = [] {
        localWorldTest::registerKinds();
        constexpr int slabAndStairs = BlockRegistry::withSlab | BlockRegistry::withStairs;
        std::vector<Block*> loaded;
        const auto remember = [&loaded](auto& block) -> auto&
        {
            loaded.push_back(&block);
            return block;
        };
        Block& stone = remember(
            blockRegistry.registerBlock<BasicBlock>(slabAndStairs, "main:kindStone", "Stone", 100.0f, "stone"));
        loaded.push_back(blockRegistry.getBlockByName("main:kindStoneSlab"));
        loaded.push_back(blockRegistry.getBlockByName("main:kindStoneStairs"));
        auto& dirt
            = remember(blockRegistry.registerBlock<BasicBlock>(slabAndStairs, "main:kindDirt", "Dirt", 90.0f, "dirt"));
        dirt.digManually(Sound::NONE);
        loaded.push_back(blockRegistry.getBlockByName("main:kindDirtSlab"));
        loaded.push_back(blockRegistry.getBlockByName("main:kindDirtStairs"));
        Kinds kinds {
            stone,
            dirt,
            remember(kindsOnce::registerBlockOnce<Torch>("main:torch")),
            remember(kindsOnce::registerBlockOnce<Door>("main:oakDoor")),
            remember(kindsOnce::registerBlockOnce<Bricks>("main:bricks", "Bricks", 200.0f, "bricks")),
            remember(kindsOnce::registerBlockOnce<Glass>("main:glass", "Glass", "glass")),
            remember(kindsOnce::registerBlockOnce<Crystal>(
                "main:lapisCrystal", "Lapis Lazuli Crystal", "lapis", glm::vec3(0, 0, 1), "main:lapis")),
            remember(kindsOnce::registerBlockOnce<Crystal>(
                "main:quartzCrystal", "Quartz Crystal", "quartzCrystal", glm::vec3(1, 0.1f, 1), "main:quartz")),
            remember(kindsOnce::registerBlockOnce<Centrifuge>("main:centrifuge")),
            kindsOnce::registerItemOnce<BlockItem>("main:block"),
            kindsOnce::registerItemOnce<BasicItem>("main:screwdriver", "Screwdriver", testItemMaterial()),
            kindsOnce::registerItemOnce<BasicItem>("main:lapis", "Lapis Lazuli", testItemMaterial()),
        };
        for (Block* block : loaded)
            loadBoxes(*block);
        return kinds;
    }();
    return registered;
}

// Records each sound it plays as its name and cell.
class SoundWorld : public localWorldTest::ServerLikeWorld {
public:
    using ServerLikeWorld::ServerLikeWorld;

    void playSound(Sound& sound, glm::ivec3 pos, glm::vec3) override
    {
        sounds.push_back(sound.name + " at " + localWorldTest::describe(pos));
    }

    std::vector<std::string> sounds;
};

class KindsWorldFixture : public localWorldTest::LocalWorldFixture {
protected:
    KindsWorldFixture()
        : kind(kinds())
    {
        localWorld = &openLoaded<SoundWorld>();
        loadChunk({ 0, 0, -1 });
        player = localWorld->addPlayer();
        // Far from the cells the tests use, so that placing never finds the player in the way.
        player->position = glm::dvec3(1.5, 1.5, 0.0);
    }

    ItemStack stackOf(Block& block, int count = 1) { return block.toItemStack(count); }
    ItemStack& hold(ItemStack stack) { return player->holdingStack() = std::move(stack); }

    // The player uses its held stack on the face of the cell, as a crouching click does.
    void useHeldOn(glm::ivec3 pos, Side side)
    {
        ItemStack& held = player->holdingStack();
        held.item->onUse(*localWorld, *player, held, pos, side);
    }
    // The player clicks the face of the cell.
    void click(glm::ivec3 pos, Side side)
    {
        localWorld->getBlockAt(pos)->onInteract(*localWorld, *player, pos, side, {});
    }

    void set(glm::ivec3 pos, Block& block, uint8_t meta = 0) { localWorld->setBlockAt(pos, block.getId(), meta, true); }
    Block* at(glm::ivec3 pos) { return localWorld->getBlockAt(pos); }
    int metaAt(glm::ivec3 pos) { return localWorld->getBlockMeta(pos).value_or(-1); }

    // The stacks of every item entity in the world, as "block or item name x count".
    std::vector<std::string> droppedStacks()
    {
        std::vector<std::string> dropped;
        localWorld->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
            auto* const item = dynamic_cast<ItemEntity*>(entity.get());
            if (!item)
                return;
            dropped.push_back(describeStack(item->stack));
        });
        return dropped;
    }

    std::string describeStack(ItemStack& stack)
    {
        auto* const blockItem = dynamic_cast<BlockItem*>(stack.item);
        const std::string name = blockItem ? blockItem->getBlockInStack(stack)->getId() : stack.item->getId();
        return formatString("$+ x$+", name, stack.count);
    }

    const Kinds& kind;
    SoundWorld* localWorld = nullptr;
    std::shared_ptr<Player> player;
};

} // namespace kindsTest

} // namespace quarrytide
