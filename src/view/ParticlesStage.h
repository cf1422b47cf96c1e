#pragma once
// The frame drawer's particle stage: it draws the particles that block effects emit into the
// chunk window. Its particle record is the simulation's EffectParticle, so that block kinds fill
// particles without knowing the view.

#include <memory>

#include "blocks/BlockEffect.h"
#include "view/DrawStage.h"

namespace quarrytide {

namespace Vk {
class DescriptorSet;
}

class ParticlesStage : public DrawStage {
public:
    using Particle = EffectParticle;

    ParticlesStage(FrameDrawer& drawer, std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet);
    ~ParticlesStage() override;

    // With the particleEffects setting on, draws count particles of an array (a set in the array
    // layout) as instanced unit cubes; with it off records nothing. The particle target is
    // cleared either way.
    void draw(const Vk::DescriptorSet& particleSet, uint32_t count);

protected:
    void onFrameBegins() override;

private:
    std::shared_ptr<Vk::DescriptorSet> frameDescriptorSet;
};

} // namespace quarrytide
