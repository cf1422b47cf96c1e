#pragma once
// The plain one-state sprite block: a cube, or a smaller voxel box, textured from face textures,
// optionally diggable by hand and optionally drawn by a shared design script. Its only state is
// "default".

#include <array>
#include <string>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class BasicBlock : public SpriteBlock {
public:
    static constexpr BoundingBox<int> wholeCube { glm::ivec3(0), glm::ivec3(8) };

    // All six faces and the icon from one texture.
    BasicBlock(std::string name, std::string displayName, float hardness, const std::string& texture,
        BoundingBox<int> box = wholeCube);
    // Faces in Side order; the icon from iconTexture, or from the South face when it is empty.
    BasicBlock(std::string name, std::string displayName, float hardness, const std::array<std::string, 6>& textures,
        BoundingBox<int> box, const std::string& iconTexture);
    ~BasicBlock() override;

    BasicBlock& digManually(Sound& sound);
    // Names the script of the assets' sprite generator folder that draws the block when it has
    // no design script of its own.
    BasicBlock& withFallbackScript(std::string name);

    bool canManuallyDig() override;
    Sound& getManualDiggingSound() override;
    void onDesignerInitializing(IBlockSpriteDesigner& designer, IScriptEngine& engine) override;

    const std::string& getFallbackScript() const { return fallbackScript; }

private:
    bool manuallyDiggable = false;
    Sound* manualDiggingSound = nullptr;
    std::string fallbackScript;
};

} // namespace quarrytide
