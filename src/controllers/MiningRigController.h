#pragma once
// The mining rig's panel: the rig's 30 slots beside the player's inventory, and how deep the
// drill is and how many blocks the rig has mined. The side that owns the world pushes both
// figures whenever one changed.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "controllers/MachineControllers.h"
#include "machines/MMiningRig.h"
#include "storage/Serialization.h"

namespace quarrytide {

class MiningRigController : public InventoryController {
public:
    explicit MiningRigController(Player& player);

    // Binds the rig at the connected position and its slots; another machine there is not bound.
    void onConnect(const uint8_t* arguments, size_t length) override;
    // The slot pushes of the inventory panel; then one statistics push when they changed.
    void update() override;
    Widget* getRightPanel() override;

    std::shared_ptr<MMiningRig> rig;
    MMiningRig::Stats stats;

    Command<uint32_t, MMiningRig::Stats> updateStats;

    // The position the panel was connected with.
    glm::ivec3 getMachinePos() const { return machinePos; }

private:
    glm::ivec3 machinePos { 0 };
};

// The depth, then the blocks mined, each as an i32 (8 bytes).
template <> struct SerialCodec<MMiningRig::Stats> {
    static void encode(std::vector<uint8_t>& out, const MMiningRig::Stats& stats)
    {
        serializeInto(out, stats.depth, stats.blocksMined);
    }
    static size_t decode(const uint8_t* data, size_t length, MMiningRig::Stats& stats)
    {
        return deserialize(data, length, stats.depth, stats.blocksMined);
    }
};

} // namespace quarrytide
