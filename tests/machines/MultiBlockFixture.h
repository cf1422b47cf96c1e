#pragma once
// A formed multi-block machine in a real local world: a data machine of the tests' own inside a
// ring of real casings, the three casing kinds, the screwdriver, and a player who uses blocks,
// on top of the machine component fixture's cable networks and machines.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "blocks/MultiBlock.h"
#include "blocks/kinds/Casing.h"
#include "controllers/Controller.h"
#include "entities/Player.h"
#include "foundation/RGBABytes.h"
#include "machines/MachineComponentFixture.h"
#include "machines/components/MultiBlockComponent.h"
#include "support/KindsOnce.h"

namespace quarrytide {

namespace multiBlockTest {

// Hears data verbs like the component fixture's machine and knows its structure.
class FurnaceMachine : public machineTest::VerbMachine {
public:
    FurnaceMachine(LocalWorld& world, glm::ivec3 pos)
        : VerbMachine(world, pos)
    {
        addComponent<MultiBlockComponent>();
    }

    MultiBlockComponent& multiBlock() { return getComponent<MultiBlockComponent>(); }
};

// Casings right of, left of and behind the machine block, and a steel casing on top. Its use is
// recorded rather than opening a panel.
class FurnaceBlock : public MultiBlock, public MachineBlockMixin<FurnaceMachine> {
public:
    FurnaceBlock()
        : MultiBlock("main:testFurnace", "Test furnace", { "idle" })
    {
        structure.add(1, 0, 0, "main:tinCasing");
        structure.add(-1, 0, 0, "main:tinCasing");
        structure.add(0, 1, 0, "main:tinCasing");
        structure.add(0, 0, 1, "main:steelCasing");
    }

    void onInteract(LocalWorld&, Player&, glm::ivec3 pos, Side side, const RGBABytes&) override
    {
        localWorldTest::hooks.events.push_back(
            formatString("furnace $+ $+", localWorldTest::describe(pos), side.value));
    }
};

// Stands in for a machine's panel: keeps the arguments it was connected with.
class RecordingPanel : public Controller {
public:
    explicit RecordingPanel(Player& player)
        : Controller(player)
    {
    }

    void onConnect(const uint8_t* data, size_t size) override { arguments.assign(data, data + size); }
    Widget* getWidget() override { return nullptr; }
    bool isBusy() override { return false; }

    std::vector<uint8_t> arguments;
};

using PartOffset = std::tuple<int, int, int>;

// A part's offsets (right, into, up) as one comparable value.
inline PartOffset offsetOf(const MultiBlock::Structure::Part& part) { return { part.right, part.into, part.up }; }

// The surface of the cube of side 2 * half + 1 that stands right -half to half, into 0 to
// 2 * half and up -half to half from a controller in the middle of its front face, without the
// controller's own cell: the shell of a box-shaped reactor.
inline std::set<PartOffset> cubeShellOffsets(int half)
{
    std::set<PartOffset> surface;
    for (int right = -half; right <= half; ++right) {
        for (int into = 0; into <= 2 * half; ++into) {
            for (int up = -half; up <= half; ++up) {
                const bool inner = std::abs(right) < half && into > 0 && into < 2 * half && std::abs(up) < half;
                if (!inner && !(right == 0 && into == 0 && up == 0))
                    surface.insert({ right, into, up });
            }
        }
    }
    return surface;
}

inline void registerMultiBlockKinds()
{
    static const bool registered = [] {
        machineTest::registerMachineKinds();
        kindsOnce::registerBlockOnce<Casing>("main:tinCasing", "Tin Casing", "tin");
        kindsOnce::registerBlockOnce<Casing>("main:steelCasing", "Steel Casing", "steel");
        kindsOnce::registerBlockOnce<Casing>("main:leadCasing", "Lead Casing", "lead");
        kindsOnce::registerBlockOnce(std::make_unique<FurnaceBlock>());
        kindsOnce::registerItemOnce<BasicItem>("main:screwdriver", "Screwdriver", testItemMaterial());
        return true;
    }();
    (void)registered;
}

class MultiBlockFixture : public machineTest::MachineComponentFixture {
protected:
    static constexpr glm::ivec3 origin { 8, 8, 5 };
    // The parts' indices in the furnace's structure.
    static constexpr size_t right = 0, left = 1, back = 2, top = 3;

    MultiBlockFixture() { registerMultiBlockKinds(); }

    // A new world with the 27 chunks around the origin's loaded, so that no casing's owner
    // search near the origin meets a chunk that is not ready.
    localWorldTest::ServerLikeWorld& openLoaded()
    {
        std::vector<glm::ivec3> chunks;
        for (const int z : { -16, 0, 16 }) {
            for (const int y : { -16, 0, 16 }) {
                for (const int x : { -16, 0, 16 })
                    chunks.push_back({ x, y, z });
            }
        }
        return WiringNetworkFixture::openLoaded(chunks);
    }

    static const MultiBlock& furnaceKind()
    {
        return dynamic_cast<const MultiBlock&>(*blockRegistry.getBlockByName("main:testFurnace"));
    }

    static glm::ivec3 partCell(size_t part, int orientation = 0, glm::ivec3 at = origin)
    {
        return MultiBlock::Structure::getPartCell(furnaceKind().getStructure().getParts()[part], at, orientation);
    }

    // Puts the structure around at, each casing with its meta (0 when not given), then the
    // machine block in that orientation, as a player's placement does.
    FurnaceMachine& form(int orientation = 0, std::vector<uint8_t> metas = {}, glm::ivec3 at = origin)
    {
        const auto& parts = furnaceKind().getStructure().getParts();
        for (size_t index = 0; index < parts.size(); ++index) {
            const uint8_t meta = index < metas.size() ? metas[index] : 0;
            world->setBlockAt(partCell(index, orientation, at), parts[index].blockName, meta, true);
        }
        world->setBlockAt(at, "main:testFurnace", static_cast<uint8_t>(orientation), true);
        return dynamic_cast<FurnaceMachine&>(*world->getMachine(at));
    }

    // Puts every part of the kind's structure around at in the orientation, but the part at skip.
    void buildStructure(const MultiBlock& kind, int orientation, size_t skip = SIZE_MAX, glm::ivec3 at = origin)
    {
        const auto& parts = kind.getStructure().getParts();
        for (size_t index = 0; index < parts.size(); ++index) {
            if (index != skip)
                world->setBlockAt(
                    MultiBlock::Structure::getPartCell(parts[index], at, orientation), parts[index].blockName, 0, true);
        }
    }

    // The meta that placing the kind at the origin chooses; none when the kind refuses.
    std::optional<uint8_t> placementMeta(MultiBlock& kind)
    {
        uint8_t meta = 0;
        if (!kind.canPlace(*world, player(), origin, Side::Top, meta))
            return std::nullopt;
        return meta;
    }

    Player& player()
    {
        if (!user)
            user = static_cast<localWorldTest::ServerLikeWorld&>(*world).addPlayer();
        return *user;
    }

    void holdScrewdriver() { player().holdingStack() = ItemStack("main:screwdriver", 1); }
    void holdPebble() { player().holdingStack() = ItemStack(localWorldTest::pebble(), 1); }

    // A player's use of the block at pos on face side.
    void use(glm::ivec3 pos, Side side)
    {
        world->getBlockAt(pos)->onInteract(*world, player(), pos, side, RGBABytes {});
    }

    uint8_t metaAt(glm::ivec3 pos) { return world->getBlockMeta(pos).value_or(0xFF); }

    std::shared_ptr<Player> user;
};

} // namespace multiBlockTest

} // namespace quarrytide
