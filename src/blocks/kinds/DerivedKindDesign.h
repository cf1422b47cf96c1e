#pragma once
// What slabs and stairs hand their design scripts: copies of their base kind's loaded art.

#include <string>

namespace quarrytide {

class IBlockSpriteDesigner;
class IScriptEngine;
class SpriteBlock;

// Registers copies of the colour, bias, refraction and light/specular maps of the base's first
// state's first frame, then of its collision mask, with the designer, and publishes their ids
// as the globals prefix + "COLORMAP", "BIASMAP", "REFRACTMAP", "LIGHTSPECMAP" and
// "COLLISION_MASK". A base without loaded art publishes nothing.
void publishBaseSpriteMaps(
    const SpriteBlock& base, IBlockSpriteDesigner& designer, IScriptEngine& engine, const std::string& prefix);

} // namespace quarrytide
