/*
 * Builds a block with one state from one texture or six and hands it to SpriteBlock. The
 * one-texture constructor fills all six faces and delegates to the other. The chained setters then
 * add hand digging and a fallback script, which is kept until the designer is initialized.
 */
#include "blocks/BasicBlock.h"

#include <utility>

#include "blocks/IBlockSpriteDesigner.h"
#include "foundation/Sound.h"

namespace quarrytide {

namespace {
// Index of the South face in the texture arrays, which follow Side order.
constexpr size_t southFace = 2;

std::vector<SpriteBlock::Sprite> defaultState(const std::array<std::string, 6>& textures, BoundingBox<int> box)
{
    return { SpriteBlock::Sprite { textures, { box }, "default", {} } };
}

std::array<std::string, 6> sameOnEveryFace(const std::string& texture)
{
    return { texture, texture, texture, texture, texture, texture };
}
} // namespace

BasicBlock::BasicBlock(
    std::string name, std::string displayName, float hardness, const std::string& texture, BoundingBox<int> box)
    : BasicBlock(std::move(name), std::move(displayName), hardness, sameOnEveryFace(texture), box, texture)
{
}

BasicBlock::BasicBlock(std::string name, std::string displayName, float hardness,
    const std::array<std::string, 6>& textures, BoundingBox<int> box, const std::string& iconTexture)
    : SpriteBlock(std::move(name), std::move(displayName), hardness,
        iconTexture.empty() ? textures[southFace] : iconTexture, defaultState(textures, box))
{
    // Runs after the base constructors, so it replaces a breaking sound chosen there; a later
    // setter can still change it.
    withBreakingSound(Sound::rockBreak);
}

BasicBlock::~BasicBlock() = default;

BasicBlock& BasicBlock::digManually(Sound& sound)
{
    // The flag and the pointer are set together, which lets getManualDiggingSound dereference the
    // pointer whenever the flag is true.
    manuallyDiggable = true;
    manualDiggingSound = &sound;
    return *this;
}

BasicBlock& BasicBlock::withFallbackScript(std::string name)
{
    fallbackScript = std::move(name);
    return *this;
}

bool BasicBlock::canManuallyDig() { return manuallyDiggable; }

Sound& BasicBlock::getManualDiggingSound() { return manuallyDiggable ? *manualDiggingSound : Sound::NONE; }

void BasicBlock::onDesignerInitializing(IBlockSpriteDesigner& designer, IScriptEngine&)
{
    if (!fallbackScript.empty())
        designer.useFallbackScript(fallbackScript);
}

} // namespace quarrytide
