#pragma once
// The shared description of one fluid kind: its names, the physics and containers it needs, its
// sounds, map colour and texture. One object per kind, created at start-up by the fluid registry
// and read-only once its texture is loaded.

#include <string>

#include <glm/vec4.hpp>

#include "blocks/kinds/BarrelTier.h"
#include "foundation/Material.h"
#include "items/CapsuleTier.h"

namespace quarrytide {

class Sound;

class Fluid {
public:
    Fluid(const std::string& name, const std::string& displayName, const std::string& texture, float friction,
        BarrelTier barrelTier, CapsuleTier capsuleTier, Sound& enterSound, Sound& leaveSound);
    Fluid(const std::string& name, const std::string& displayName, const std::string& texture, float friction,
        BarrelTier barrelTier, CapsuleTier capsuleTier);
    Fluid(const Fluid&) = delete;
    Fluid& operator=(const Fluid&) = delete;
    virtual ~Fluid();

    // Sets the map colour; returns this fluid so that it chains after registration.
    Fluid& withMapColor(glm::vec4 color);

    // The id, "main:" and a camel-case word; the registry key.
    std::string name;
    std::string displayName;
    // Relative to the block texture folder, without extension ("fluid/water").
    std::string texture;
    // Applied by the swimming physics to a player inside a block of this fluid.
    float friction;
    // The lowest barrel and capsule tiers that can store it.
    BarrelTier barrelTier;
    CapsuleTier capsuleTier;
    // The 8 x 8 texture; empty until the client's loading task has run.
    Material material;
    Sound& enterSound;
    Sound& leaveSound;
    // RGBA colour of the fluid's blocks on the map.
    glm::vec4 mapColor;
};

} // namespace quarrytide
