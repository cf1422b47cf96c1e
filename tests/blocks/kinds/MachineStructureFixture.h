#pragma once
// The large machine blocks in a formed-structure world: builds a kind's structure around the
// origin in an orientation (with one part left out, or every part of one kind), asks whether the
// kind can be placed there, and registers the real panels the kinds open.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "blocks/MultiBlock.h"
#include "controllers/ControllerRegistry.h"
#include "items/BlockItem.h"
#include "machines/MultiBlockFixture.h"
#include "support/KindsOnce.h"

namespace quarrytide {

namespace structureTest {

template <typename Panel> void registerPanel(const std::string& name)
{
    controllerRegistry.registerController(name, [](Player& player) { return std::make_unique<Panel>(player); });
}

inline void registerBlockItem() { kindsOnce::registerItemOnce<BlockItem>("main:block"); }

class MachineStructureFixture : public multiBlockTest::MultiBlockFixture {
protected:
    MachineStructureFixture() { openLoaded(); }

    static MultiBlock& kindOf(const std::string& name)
    {
        return dynamic_cast<MultiBlock&>(*blockRegistry.getBlockByName(name));
    }
    static const std::vector<MultiBlock::Structure::Part>& partsOf(const std::string& kind)
    {
        return kindOf(kind).getStructure().getParts();
    }
    static glm::ivec3 cellOf(const MultiBlock::Structure::Part& part, int orientation)
    {
        return MultiBlock::Structure::getPartCell(part, origin, orientation);
    }

    // Every part of the kind's structure in the orientation but the one at skip, which becomes
    // air; each part as its own block, or all as `instead` when it is given.
    void buildStructure(const std::string& kind, int orientation, size_t skip = SIZE_MAX,
        const std::optional<std::string>& instead = std::nullopt)
    {
        const auto& parts = partsOf(kind);
        for (size_t index = 0; index < parts.size(); ++index) {
            const std::string& block
                = index == skip ? std::string("main:air") : instead.value_or(parts[index].blockName);
            world->setBlockAt(cellOf(parts[index], orientation), block, 0, true);
        }
    }

    // The orientation the kind's placement at the origin chooses, or none when it is refused.
    std::optional<uint8_t> placementMeta(const std::string& kind)
    {
        return MultiBlockFixture::placementMeta(kindOf(kind));
    }

    // Builds the structure, then sets the kind at the origin, and answers its machine.
    template <typename M> M& form(const std::string& kind, int orientation, std::optional<std::string> instead = {})
    {
        buildStructure(kind, orientation, SIZE_MAX, instead);
        world->setBlockAt(origin, kind, static_cast<uint8_t>(orientation), true);
        return dynamic_cast<M&>(*world->getMachine(origin));
    }
};

} // namespace structureTest

} // namespace quarrytide
