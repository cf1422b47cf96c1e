#pragma once
// A farming test world (stone below z = 0) with the kinds that tools, dyes and the rake meet:
// stone and ores, bricks, planks, glass and clay with their slabs and stairs, one dyed set of
// each per colour, and the trees and soils of the plant tests.

#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "../blocks/kinds/PlantWorldFixture.h"
#include "blocks/BasicBlock.h"
#include "blocks/BlockRegistry.h"
#include "blocks/kinds/Bricks.h"
#include "blocks/kinds/Glass.h"
#include "entities/IWorldActor.h"
#include "items/Dye.h"
#include "support/FacingActor.h"

namespace quarrytide {

namespace toolTest {

using namespace plantTest;

template <typename T, typename... Args> void registerSprite(int flags, const std::string& name, Args&&... arguments)
{
    if (!blockRegistry.isValidBlock(name))
        blockRegistry.registerBlock<T>(flags, name, std::forward<Args>(arguments)...);
}

inline void registerToolKinds()
{
    static const bool registered = [] {
        registerPlantKinds();
        for (const char* name : { "main:stone", "main:ironOre", "main:stoneCopperOre", "main:diamondOreX",
                 "main:uraniumOreMantle", "main:stoneBricks", "main:temperedGlass" })
            registerIfMissing(std::make_unique<PlainBlock>(name, 30.0f));
        constexpr int both = BlockRegistry::withSlab | BlockRegistry::withStairs;
        registerSprite<Bricks>(both, "main:bricks", "Bricks", 60.0f, "bricks");
        registerSprite<BasicBlock>(both, "main:planks", "Planks", 60.0f, "planks");
        registerSprite<BasicBlock>(both, "main:clay", "Clay", 30.0f, "clay");
        registerSprite<Glass>(both, "main:glass", "Glass", "glass");
        for (const std::string& color : Dye::colorNames) {
            registerSprite<Bricks>(both, "main:" + color + "Bricks", "Bricks", 60.0f, "bricks");
            registerSprite<BasicBlock>(both, "main:" + color + "Planks", "Planks", 60.0f, "planks");
            registerSprite<BasicBlock>(both, "main:" + color + "Clay", "Clay", 30.0f, "clay");
            registerSprite<Glass>(both, "main:" + color + "Glass", "Glass", "glass");
        }
        return true;
    }();
    (void)registered;
}

// The plant tests' world, which also notes every sound it plays into the shared event list.
class ToolWorld : public PlantWorld {
public:
    using PlantWorld::PlantWorld;

    void playSound(Sound& sound, glm::ivec3 pos, glm::vec3 offset) override
    {
        hooks.events.push_back(formatString("sound $+ $+ offset $+", sound.name, describe(pos), glm::length(offset)));
    }
};

class ToolWorldFixture : public PlantWorldFixture {
protected:
    ToolWorldFixture() { registerToolKinds(); }

    void SetUp() override
    {
        createWorld();
        plants = &openWorld<ToolWorld>();
        loadChunk({ 0, 0, 0 });
        loadChunk({ 0, 0, -16 });
    }
    // The sounds played so far, as "sound <name> <x y z> offset <length>".
    std::vector<std::string> sounds()
    {
        std::vector<std::string> played;
        for (const std::string& event : hooks.events) {
            if (event.starts_with("sound "))
                played.push_back(event);
        }
        return played;
    }

    LocalWorld& world() { return *plants; }
    bool isAir(glm::ivec3 pos) { return nameAt(pos) == "main:air"; }
};

} // namespace toolTest

} // namespace quarrytide
