#pragma once
// The machine of the indicator lights: shows the four data channels arriving at its bottom face
// as the block's meta byte (bit n for channel n), which picks one of the block's 16 sprites.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/IDataMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MIndicatorLights : public Machine, public IDataMachine {
public:
    MIndicatorLights(LocalWorld& world, glm::ivec3 pos);

    // Writes the inputs read last as the meta byte when they differ from it.
    void update() override;
    // No state: the meta byte shows everything.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    Side getDataInputSide() override;
};

} // namespace quarrytide
