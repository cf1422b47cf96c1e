#pragma once
// The frame drawer's particle stage: it draws the particles that block effects emit into the
// chunk window. Its particle record is the simulation's EffectParticle, so that block kinds fill
// particles without knowing the view.

#include "blocks/BlockEffect.h"

namespace quarrytide {

class ParticlesStage {
public:
    using Particle = EffectParticle;
};

}  // namespace quarrytide
