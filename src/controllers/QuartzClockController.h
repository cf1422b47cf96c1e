#pragma once
// The quartz clock's panel: a period slider per data channel, the energy slot and the charge.
// The side that owns the world pushes the energy and each channel's period when they differ from
// the mirror; a client's slider changes its mirror at once and the clock stores the period.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "controllers/MachineControllers.h"
#include "machines/MQuartzClock.h"

namespace quarrytide {

class QuartzClockController : public InventoryController {
public:
    explicit QuartzClockController(Player& player);

    // Binds the clock at the connected position and its slot; another machine there is not
    // bound.
    void onConnect(const uint8_t* arguments, size_t length) override;
    // The slot pushes of the inventory panel; then the energy and each changed period.
    void update() override;
    Widget* getRightPanel() override;
    // The energy slot, and the player's stacks that hold energy.
    glm::vec4 getSlotHighlight(int slot, ItemStack& stack) override;

    std::shared_ptr<MQuartzClock> clock;
    MQuartzClock::PeriodList periods {};
    int energy = 0;

    Command<uint32_t, int32_t> updateEnergy;
    Command<uint32_t, int32_t, uint64_t> updatePeriod;
    Command<uint32_t, int32_t, uint64_t> setPeriod;

    // The position the panel was connected with.
    glm::ivec3 getMachinePos() const { return machinePos; }

private:
    glm::ivec3 machinePos { 0 };
};

} // namespace quarrytide
