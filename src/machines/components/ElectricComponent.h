#pragma once
// The part of a machine that holds its energy and joins it to the electric network: it keeps
// one energy buffer and registers the machine's faces that accept wires as ports of the
// electric wiring. Energy moves only when a machine pulls it from a link.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Side.h"
#include "machines/MachineComponent.h"
#include "world/LinksInFront.h"

namespace quarrytide {

class ElectricLink;
class ElectricWiring;
class IElectricMachine;
class ItemStack;

class ElectricComponent : public MachineComponent {
public:
    static constexpr const char* tagName = "main:electricComponent";

    // The machine must offer IElectricMachine.
    explicit ElectricComponent(Machine& machine);

    // The energy as a little-endian i32, then the mask of registered faces.
    void serializeState(std::vector<uint8_t>& out) override;
    // Fewer than 4 bytes change nothing; a negative energy reads as 0; the mask is read only when a
    // fifth byte is there.
    void deserializeState(const uint8_t* data, size_t size) override;
    // Withdraws every registered face; the mask stays.
    void onRemoving() override;
    // Registers the faces that accept wires now and withdraws those that no longer do.
    void onPreUpdate() override;

    int32_t getEnergy() const { return energy; }
    void addEnergy(int32_t amount) { energy += amount; }
    // Takes the smaller of the buffer and amount out of the buffer.
    int32_t drainEnergy(int32_t amount);
    // The network's way out: nothing when the machine refuses draining through side.
    int32_t drainEnergyFromSide(Side side, int32_t amount);
    // Own generation: fills by amount, but never past cap; a buffer above cap keeps its surplus.
    void rechargeBy(int32_t amount, int32_t cap);
    // Pulls from the link at side until the buffer holds cap; nothing unless side is registered.
    void rechargeFrom(Side side, int32_t cap);
    // Pulls from an item that stores energy until the buffer holds cap.
    void rechargeFrom(ItemStack& stack, int32_t cap);
    // Pulls from a given link (a casing's energy input) until the buffer holds cap.
    void rechargeFrom(const std::shared_ptr<ElectricLink>& link, int32_t cap);
    // Charges an item that stores energy with what the buffer holds; the item says what it took.
    void drainEnergyInto(ItemStack& stack);
    // All or nothing: false, and the buffer untouched, when it holds less than amount.
    bool tryConsume(int32_t amount);

    uint8_t getConnectedSides() const { return connectedSides; }

private:
    int32_t energy = 0;
    uint8_t connectedSides = 0;
    IElectricMachine& electricMachine;
    LinksInFront<ElectricWiring, ElectricLink> linksInFront;
};

} // namespace quarrytide
