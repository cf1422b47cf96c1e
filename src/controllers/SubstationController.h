#pragma once
// The substation's panel: the charge between its input and output item slots, a condition on
// the stored energy for each data channel, and the power flowing in and out. The side that owns
// the world pushes the energy with every condition whenever either changed, and the statistics
// when they changed; a client's edit changes its mirror at once and comes back with the next
// push.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "controllers/MachineControllers.h"
#include "machines/MSubstation.h"
#include "storage/Serialization.h"

namespace quarrytide {

class SubstationController : public InventoryController {
public:
    using Operator = MSubstation::Operator;
    using Condition = MSubstation::Condition;
    // The answer of setCondition without a substation or for a condition it refuses.
    static constexpr uint32_t notApplied = 1;
    static constexpr int capacity = 2000000;

    explicit SubstationController(Player& player);

    // Binds the substation at the connected position and its slots; another machine there is
    // not bound. The counter mirror starts one below the substation's, so the first update
    // pushes.
    void onConnect(const uint8_t* arguments, size_t length) override;
    // The slot pushes of the inventory panel; then the state and the statistics when changed.
    void update() override;
    Widget* getRightPanel() override;
    // The two item slots, and the player's stacks that hold energy.
    glm::vec4 getSlotHighlight(int slot, ItemStack& stack) override;

    // Sets the mirror's conditions of channels 0 to 3 from the map; a channel it lacks gets the
    // default condition, and entries for other channels are left out.
    void storeConditions(const MSubstation::ConditionMap& received);

    std::shared_ptr<MSubstation> substation;
    int energy = 0;
    int channelUpdateCounter = 0;
    MSubstation::Stats stats;
    MSubstation::ConditionMap conditions;

    Command<uint32_t, int32_t, MSubstation::ConditionMap> updateSubstationState;
    Command<uint32_t, DataLink::Channel, Operator, int32_t> setCondition;
    Command<uint32_t, MSubstation::Stats> updateStats;

    // The position the panel was connected with.
    glm::ivec3 getMachinePos() const { return machinePos; }

private:
    glm::ivec3 machinePos { 0 };
};

// Power in, then power out, each as an i32.
template <> struct SerialCodec<MSubstation::Stats> {
    static void encode(std::vector<uint8_t>& out, const MSubstation::Stats& stats)
    {
        serializeInto(out, stats.powerIn, stats.powerOut);
    }
    static size_t decode(const uint8_t* data, size_t length, MSubstation::Stats& stats)
    {
        return deserialize(data, length, stats.powerIn, stats.powerOut);
    }
};

} // namespace quarrytide
