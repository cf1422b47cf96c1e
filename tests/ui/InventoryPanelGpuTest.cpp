// The player's inventory panel in a real frame on Mesa's software driver with the validation layer
// on: the player of a single-player world opened from its file opens it through its inventory
// controller, the slot of 64 stones shows the icon and the count centred over the slot, and a
// pressed click moves the stack to the cursor as the controller's answer says; the next frame shows
// the slot empty.
#include <SDL2/SDL.h>

#include <cmath>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "controllers/ControllerRegistry.h"
#include "controllers/InventoryController.h"
#include "foundation/Bitmap.h"
#include "render/Font.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/WidgetDisplay.h"
#include "support/GpuContextTest.h"
#include "support/KindsOnce.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"
#include "support/UiFixtures.h"
#include "ui/ItemSlots.h"
#include "ui/MachineStatusWidgets.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace {
// A widget screen that runs one step before its next frame (making a material on the GPU).
class PanelScreen : public WidgetDisplay {
public:
    std::function<void(FrameLoop&)> beforeNextFrame;
    void draw(FrameLoop& frame) override
    {
        if (beforeNextFrame)
            std::exchange(beforeNextFrame, nullptr)(frame);
        WidgetDisplay::draw(frame);
    }
};

// The item slot widget of a slot number in the tree.
ItemSlot* slotWidget(Widget* root, int slot)
{
    std::vector<Widget*> pending { root };
    while (!pending.empty()) {
        Widget* widget = pending.back();
        pending.pop_back();
        if (auto* const found = dynamic_cast<ItemSlot*>(widget)) {
            if (found->getSlotNumber() == slot)
                return found;
        }
        if (auto* const layout = dynamic_cast<Layout*>(widget))
            for (const auto& child : layout->getChildren())
                pending.push_back(child.widget);
    }
    return nullptr;
}
} // namespace

class InventoryPanelGpu : public WidgetGpuTest { };

TEST_F(InventoryPanelGpu, AClickMovesTheShownStackToTheCursor)
{
    // The stone's icon: 8 x 8 of pure green.
    std::vector<uint8_t> green;
    for (int i = 0; i < 64; ++i)
        green.insert(green.end(), { 0, 255, 0, 255 });
    std::shared_ptr<Material> stoneIcon;
    Display::navPush<PanelScreen>();
    auto& screen = static_cast<PanelScreen&>(*Display::getCurrent());
    screen.beforeNextFrame = [&](FrameLoop& frame) {
        stoneIcon = frame.createMaterialFromPixels({ 8, 8 }, green.data());
    };
    ASSERT_TRUE(drawAndShoot(*frames));
    ASSERT_TRUE(stoneIcon);
    static Material* iconOfStone = nullptr;
    iconOfStone = stoneIcon.get();
    Item& stone = kindsOnce::registerItemOnce(std::make_unique<BasicItem>("main:gpuPanelStone", "Stone", *iconOfStone));

    // A new world file in a temporary directory, opened as the client opens single player.
    localWorldTest::registerKinds();
    startTestPool();
    const TempDir dir;
    localWorldTest::createWorldFile(dir / "world.qtw", false);
    auto world = std::make_unique<SinglePlayerWorld>((dir / "world.qtw").string());
    ASSERT_EQ(world->getFatalError(), "");
    const std::shared_ptr<Player> player = world->getThePlayer();
    ASSERT_TRUE(player);
    player->setStackInSlot(12, ItemStack(stone, 64));
    controllerRegistry.registerAllControllers();
    // The inventory key's message: the player connects its inventory controller on receipt.
    player->onOpenInventory();
    auto* const panel = dynamic_cast<InventoryController*>(player->getController());
    ASSERT_NE(panel, nullptr);
    screen.setWidget(new ControllerView(player));

    const std::optional<Bitmap> before = drawAndShoot(*frames);
    ASSERT_TRUE(before);
    ItemSlot* const slot = slotWidget(screen.getWidget(), 12);
    ASSERT_NE(slot, nullptr);
    const glm::ivec2 slotAt = slot->getAbsPos();
    // The panel may be drawn at less than 4 window pixels a GUI pixel where it does not fit at 4.
    const int scale = screen.getScale();
    const auto colourAt = [scale](const Bitmap& shot, glm::ivec2 pixel) {
        return shot.getColor(
            { static_cast<uint32_t>(pixel.x * scale + scale / 2), static_cast<uint32_t>(pixel.y * scale + scale / 2) });
    };
    EXPECT_EQ(colourAt(*before, slotAt + glm::ivec2(6, 9)), (RGBABytes { 0, 255, 0, 255 }));
    EXPECT_EQ(colourAt(*before, slotAt + glm::ivec2(13, 16)), (RGBABytes { 0, 255, 0, 255 }));
    // The count's white pixels in the slot's top rows, centred over the slot's 20 pixels.
    int left = 20, right = -1;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 20; ++x)
            if (colourAt(*before, slotAt + glm::ivec2(x, y)) == RGBABytes { 255, 255, 255, 255 }) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left) << "no count drawn";
    EXPECT_LE(std::abs((left + right + 1) - 20), 2) << left << " to " << right;

    // A press on the slot, through the screen as the main loop hands it on.
    SDL_Event motion = mouseMotion((slotAt.x + 8) * scale + 1, (slotAt.y + 12) * scale + 1);
    screen.onEvent(motion);
    SDL_Event press = mouseButton(SDL_MOUSEBUTTONDOWN, leftButton);
    screen.onEvent(press);
    EXPECT_EQ(player->heldStack.count, 64);
    EXPECT_TRUE(player->getStackInSlot(12).isEmpty());
    EXPECT_FALSE(panel->isBusy());

    const std::optional<Bitmap> after = drawAndShoot(*frames);
    ASSERT_TRUE(after);
    EXPECT_NE(colourAt(*after, slotAt + glm::ivec2(6, 9)), (RGBABytes { 0, 255, 0, 255 }));

    Display::navStack.pop();
    EXPECT_EQ(player->getController(), nullptr);
    world->setClosing();
    world->close();
    EXPECT_TRUE(waitForTestPool());
    world.reset();
    frames.reset();
    stoneIcon.reset();
}

} // namespace quarrytide
