#pragma once
// The fluid dispenser: takes one fluid from a pipe on its input side and pours it into the cell
// in front of its output side (the block's meta) as a fluid block, up to a full cell a tick. It
// needs no energy.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/IFluidMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MFluidDispenser : public Machine, public IFluidMachine {
public:
    // Units in a full fluid cell.
    static constexpr int32_t cellCapacity = 256;

    MFluidDispenser(LocalWorld& world, glm::ivec3 pos);

    void update() override;
    // The fluid it works with, as an optional text; a fluid without a block kind is not kept.
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;

    bool canConnectFluidPipe(Side side) override;
    // Takes one fluid at a time, and only a fluid that has a fluid block kind; the fluid becomes
    // the one it works with.
    int getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid) override;

    const std::optional<std::string>& getDispensedFluid() const { return dispensedFluid; }
    Side getOutputSide();
    Side getInputSide();

private:
    // Forgets the fluid once the component holds none of it.
    void forgetUsedUpFluid();
    // Whether the fluid has a fluid block kind to pour.
    static bool isPourable(const std::string& fluid);

    std::optional<std::string> dispensedFluid;
};

} // namespace quarrytide
