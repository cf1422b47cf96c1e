#pragma once
// The last stage of survival generation: a floor of ringwoodite three blocks thick at z -128 to
// -126 between the crust and the mantle, and at most one crystal per mantle chunk on a solid
// face inside the caves the tunnel stage carved. Read-only after construction: any thread.

#include <cstdint>

#include "worldgen/GeneratorNode.h"

namespace quarrytide {

class Chunk;
class SurvivalWorldGenerator;

class MantleGenerator {
public:
    explicit MantleGenerator(SurvivalWorldGenerator& generator);

    // Acts only on chunks whose origin z is -128 or below.
    void generate(Chunk& chunk) const;

private:
    void placeCrystal(Chunk& chunk) const;

    SurvivalWorldGenerator& generator;
    const GeneratorNode node;
};

} // namespace quarrytide
