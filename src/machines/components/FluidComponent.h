#pragma once
// The part of a machine that holds fluids and joins it to the fluid pipe network: an amount per
// fluid name, a default fluid per face, and the machine's faces registered as ports of the fluid
// wiring. Fluid moves only when a machine pulls or pushes through a link.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Side.h"
#include "machines/MachineComponent.h"
#include "world/LinksInFront.h"

namespace quarrytide {

class FluidLink;
class FluidWiring;
class IFluidMachine;
class ItemStack;

class FluidComponent : public MachineComponent {
public:
    static constexpr const char* tagName = "main:fluidComponent";

    // The machine must offer IFluidMachine.
    explicit FluidComponent(Machine& machine);

    // The mask of registered faces, the fluid map, then the six default fluids in Side order.
    void serializeState(std::vector<uint8_t>& out) override;
    // Keeps what decodes before a failure; a fluid with an amount below 0 is dropped.
    void deserializeState(const uint8_t* data, size_t size) override;
    void onRemoving() override;
    // Registers the faces that accept pipes now and withdraws those that no longer do.
    void onPreUpdate() override;

    std::optional<std::string> getDefaultFluidOnSide(Side side) const;
    void setDefaultFluidOnSide(Side side, std::optional<std::string> fluid);
    // 0 when the fluid has no entry.
    int32_t getFluidAmount(const std::string& fluid) const;
    void addFluid(const std::string& fluid, int32_t amount);
    // The machine's own use: takes up to amount and leaves the entry in place, also at 0.
    int32_t drainFluid(const std::string& fluid, int32_t amount);
    // The network's way out, bounded by what the machine releases through side; an entry brought
    // to 0 is removed.
    int32_t pullFluid(Side side, const std::string& fluid, int32_t amount);
    // The network's way in, bounded by what the machine accepts through side.
    int32_t pushFluid(Side side, const std::string& fluid, int32_t amount);
    // Empties a fluid item into the machine, as far as the machine accepts from items.
    void refillFrom(ItemStack& stack);
    // Fills a fluid item from the machine, as far as the machine releases into items; an entry
    // brought to 0 is removed.
    void drainInto(ItemStack& stack, const std::string& fluid);

    uint8_t getConnectedSides() const { return connectedSides; }
    const std::unordered_map<std::string, int32_t>& getFluids() const { return fluids; }

    // The fluid link in front of the machine's face (FluidLink::get), kept from tick to tick.
    FluidLink& getLinkInFront(Side side);

private:
    uint8_t connectedSides = 0;
    std::unordered_map<std::string, int32_t> fluids;
    std::array<std::optional<std::string>, 6> defaultFluids;
    IFluidMachine& fluidMachine;
    LinksInFront<FluidWiring, FluidLink> linksInFront;
};

} // namespace quarrytide
