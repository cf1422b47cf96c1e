/*
 * Fills in a fluid's description at construction; the shorter constructor hands over to the longer
 * one, so the list of fields is written only once.
 */
#include "blocks/Fluid.h"

#include "foundation/Sound.h"

namespace quarrytide {

Fluid::Fluid(const std::string& name, const std::string& displayName, const std::string& texture, float friction,
    BarrelTier barrelTier, CapsuleTier capsuleTier, Sound& enterSound, Sound& leaveSound)
    : name(name)
    , displayName(displayName)
    , texture(texture)
    , friction(friction)
    , barrelTier(barrelTier)
    , capsuleTier(capsuleTier)
    , enterSound(enterSound)
    , leaveSound(leaveSound)
    , mapColor(1, 0, 1, 1)
{
}

// The sounds are references and must be bound to something, so a fluid given none gets
// Sound::NONE.
Fluid::Fluid(const std::string& name, const std::string& displayName, const std::string& texture, float friction,
    BarrelTier barrelTier, CapsuleTier capsuleTier)
    : Fluid(name, displayName, texture, friction, barrelTier, capsuleTier, Sound::NONE, Sound::NONE)
{
}

Fluid::~Fluid() = default;

Fluid& Fluid::withMapColor(glm::vec4 color)
{
    mapColor = color;
    return *this;
}

} // namespace quarrytide
