/*
 * Shows a mining rig's slots and its two figures, reading the figures from a mirror instead of
 * from the rig. onConnect() finds the rig, update() copies changed figures into stats and sends
 * them, and the updateStats handler stores them on a side that does not own the world.
 */
#include "controllers/MiningRigController.h"

#include "foundation/Format.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Containers.h"
#include "ui/Form.h"
#include "ui/Label.h"
#include "world/World.h"

namespace quarrytide {

MiningRigController::MiningRigController(Player& player)
    : InventoryController(player, ItemRecipe::Level::PlayerInventory)
    , updateStats(this, "main:MiningRigController:updateStats", [this](MMiningRig::Stats pushed) -> uint32_t {
        // Only the side that owns the world pushes; there the mirror is its own.
        if (!world.isLocal())
            stats = pushed;
        return 0;
    })
{
}

void MiningRigController::onConnect(const uint8_t* arguments, size_t length)
{
    // The cast comes before the binding, so a machine of another class leaves rig null and nothing
    // bound; update() then stops after the inventory panel's part.
    rig = std::dynamic_pointer_cast<MMiningRig>(findConnectedMachine(player, arguments, length, machinePos));
    if (rig)
        bindMachine(rig);
}

void MiningRigController::update()
{
    InventoryController::update();
    if (!world.isLocal() || !rig)
        return;
    const MMiningRig::Stats& now = rig->getStats();
    if (now.depth == stats.depth && now.blocksMined == stats.blocksMined)
        return;
    // The mirror is set before the push, so the next update() finds no difference and does not
    // send again.
    stats = now;
    updateStats(stats);
}

Widget* MiningRigController::getRightPanel()
{
    auto* const slots = new Row();
    // Each column takes five consecutive slots: column 0 has offsets 0 to 4 from firstMachineSlot,
    // column 5 has 25 to 29.
    for (int column = 0; column < 6; ++column)
        slots->addChildren(makeItemSlotColumn(firstMachineSlot + 5 * column, 5, ""));
    const auto figure = [](int& value, const char* format) {
        return new Builder<int>(value, [format](const int& shown) -> Widget* {
            return new Label(formatString(format, shown), IGuiPainter::opaqueWhite);
        });
    };
    return new Column(new Center(new Label("Mining rig", IGuiPainter::opaqueWhite)), slots,
        new FormSection(
            new Column(figure(stats.depth, "Depth: $+"), figure(stats.blocksMined, "Total blocks mined: $+"))));
}

} // namespace quarrytide
