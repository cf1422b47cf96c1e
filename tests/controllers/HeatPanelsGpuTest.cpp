// The steam generator's panel in a real frame on Mesa's software driver with the validation layer
// on, over a generator in a local world that plays single player: a water capsule shift-clicked
// from the player's slots lands in the water slot, and with a full tank and a hot boiler the
// pot's heat symbol shows whole beside the water gauge, none of its pixels inside the gauge; on a
// pot's panel the symbol leaves the input slot free in the same way. With
// QUARRYTIDE_TEST_SHOTS set to a directory, the panel's picture is kept there as
// "steam-generator-panel.png".
#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "controllers/ControllerRegistry.h"
#include "controllers/PanelScreen.h"
#include "controllers/PanelSides.h"
#include "controllers/ProcessingPanels.h"
#include "controllers/StoragePanels.h"
#include "items/Capsule.h"
#include "machines/EnergyMachineFixture.h"
#include "machines/components/FluidComponent.h"
#include "ui/ItemSlots.h"
#include "ui/MachineStatusWidgets.h"

namespace quarrytide {

namespace {
// The heat symbol's four frames, each one solid colour: the hottest pure red.
constexpr RGBABytes frameColours[]
    = { { 0, 0, 255, 255 }, { 0, 255, 0, 255 }, { 255, 255, 0, 255 }, { 255, 0, 0, 255 } };

Bitmap heatSymbolSheet()
{
    Bitmap sheet(glm::uvec2(64, 16), nullptr);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            sheet.setColor({ x, y }, frameColours[x / 16]);
    return sheet;
}

bool isHottestFrame(RGBABytes pixel) { return pixel.r > 200 && pixel.g < 60 && pixel.b < 60; }

struct Box {
    glm::ivec2 pos;
    glm::ivec2 size;
    bool overlaps(const Box& other) const
    {
        return pos.x < other.pos.x + other.size.x && other.pos.x < pos.x + size.x && pos.y < other.pos.y + other.size.y
            && other.pos.y < pos.y + size.y;
    }
};

Box boxOf(Widget& widget) { return { widget.getAbsPos(), widget.getCurrentSize() }; }

// The panel's one heat symbol shows whole, in its hottest frame, and none of its pixels lie on the
// widget beside it.
void expectSymbolBeside(panelTest::PanelScreen& screen, const Bitmap& shot, Widget& beside)
{
    const std::vector<PotView*> pots = panelTest::collect<PotView>(&screen.root());
    ASSERT_EQ(pots.size(), 1u);
    const Box pot = boxOf(*pots[0]);
    const Box symbol { pot.pos + glm::ivec2(2, pot.size.y - 17), { 16, 16 } };
    const Box other = boxOf(beside);
    EXPECT_FALSE(symbol.overlaps(other));
    int symbolPixels = 0;
    for (int y = 0; y < symbol.size.y; ++y)
        for (int x = 0; x < symbol.size.x; ++x)
            symbolPixels += isHottestFrame(screen.colourAt(shot, symbol.pos + glm::ivec2(x, y))) ? 1 : 0;
    EXPECT_EQ(symbolPixels, 16 * 16) << "the symbol shows whole";
    int covered = 0;
    for (int y = 0; y < other.size.y; ++y)
        for (int x = 0; x < other.size.x; ++x)
            covered += isHottestFrame(screen.colourAt(shot, other.pos + glm::ivec2(x, y))) ? 1 : 0;
    EXPECT_EQ(covered, 0) << "of the " << other.size.x * other.size.y << " pixels beside the symbol";
}

class HeatPanelsGpu : public energyTest::EnergyMachineFixture {
protected:
    HeatPanelsGpu() { openLoaded(); }
    void SetUp() override { IWidgetPlatform::install(&platform); }
    void TearDown() override
    {
        Widget::modifiers = 0;
        resetWidgetState();
    }

    TestWidgetPlatform platform;
};
} // namespace

TEST_F(HeatPanelsGpu, AShiftClickedWaterCapsuleFillsTheWaterSlotAndTheHeatSymbolStandsBesideTheGauge)
{
    static Capsule& leadCapsule = kindsOnce::registerItemOnce(
        std::make_unique<Capsule>("main:gpuLeadCapsule", CapsuleSize::Small, CapsuleTier::Lead, testItemMaterial()));
    auto& generator = placeMachine<MSteamGenerator>(energyTest::at, "main:testSteam");
    const std::shared_ptr<Player> player = dynamic_cast<localWorldTest::ServerLikeWorld&>(*world).addPlayer();
    player->position = glm::dvec3(energyTest::at) + glm::dvec3(1.0, 0.0, 0.0);
    ItemStack water(leadCapsule, 1);
    ASSERT_EQ(leadCapsule.pushFluid(water, "main:water", 1000), 1000);
    player->setStackInSlot(12, water);
    controllerRegistry.registerAllControllers();
    player->connectController("main:SteamGeneratorController", energyTest::at);
    auto* const panel = dynamic_cast<SteamGeneratorController*>(player->getController());
    ASSERT_NE(panel, nullptr);

    panelTest::PanelScreen screen(player);
    ASSERT_TRUE(screen.ok());
    ASSERT_NO_FATAL_FAILURE(screen.loadPicture(Material::potTemperature, heatSymbolSheet()));
    ASSERT_TRUE(screen.shoot());

    // Shift held, a click on the capsule in the player's slot 12.
    ItemSlot* capsuleSlot = nullptr;
    for (ItemSlot* slot : panelTest::collect<ItemSlot>(&screen.root()))
        if (slot->getSlotNumber() == 12)
            capsuleSlot = slot;
    ASSERT_NE(capsuleSlot, nullptr);
    SDL_Event shift = keyEvent(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT);
    screen.screen().onEvent(shift);
    screen.click(*capsuleSlot);
    SDL_Event released = keyEvent(SDL_KEYUP, SDLK_LSHIFT, KMOD_NONE);
    screen.screen().onEvent(released);
    EXPECT_TRUE(player->getStackInSlot(12).isEmpty());
    EXPECT_EQ(generator.getStackInSlot(MSteamGenerator::waterSlot).item, &leadCapsule) << "in the water slot";
    EXPECT_TRUE(generator.getStackInSlot(MSteamGenerator::fuelSlot).isEmpty()) << "not in the fuel slot";

    // A full tank and a boiler past 3000: the gauge filled to its top, the symbol's hottest frame.
    generator.getComponent<FluidComponent>().addFluid("main:water", 20000);
    generator.setHeater(FuelHeater { 3500, 0, 0 });
    panel->update();
    const std::optional<Bitmap> shot = screen.shoot();
    ASSERT_TRUE(shot);
    if (const char* const directory = std::getenv("QUARRYTIDE_TEST_SHOTS"))
        shot->writeToPNG(std::string(directory) + "/steam-generator-panel.png");
    const std::vector<FluidLevelIndicator*> gauges = panelTest::collect<FluidLevelIndicator>(&screen.root());
    ASSERT_EQ(gauges.size(), 1u);
    expectSymbolBeside(screen, *shot, *gauges[0]);
    screen.close();
}

// The pot's symbol leaves the input slot beside it to show its stack.
TEST_F(HeatPanelsGpu, APotsHeatSymbolStandsBesideItsInputSlot)
{
    auto& pot = placeMachine<MPot>(energyTest::at, "main:stonePot");
    const std::shared_ptr<Player> player = dynamic_cast<localWorldTest::ServerLikeWorld&>(*world).addPlayer();
    player->position = glm::dvec3(energyTest::at) + glm::dvec3(1.0, 0.0, 0.0);
    controllerRegistry.registerAllControllers();
    player->connectController("main:StonePotController", energyTest::at);
    auto* const panel = dynamic_cast<PotController*>(player->getController());
    ASSERT_NE(panel, nullptr);
    pot.setStackInSlot(MPot::inputSlot, ItemStack("main:testOre", 3));
    pot.setHeater(FuelHeater { 3500, 0, 0 });
    panel->update();

    panelTest::PanelScreen screen(player);
    ASSERT_TRUE(screen.ok());
    ASSERT_NO_FATAL_FAILURE(screen.loadPicture(Material::potTemperature, heatSymbolSheet()));
    const std::optional<Bitmap> shot = screen.shoot();
    ASSERT_TRUE(shot);
    ItemSlot* input = nullptr;
    for (ItemSlot* slot : panelTest::collect<ItemSlot>(&screen.root()))
        if (slot->getSlotNumber() == InventoryController::firstMachineSlot + MPot::inputSlot)
            input = slot;
    ASSERT_NE(input, nullptr);
    expectSymbolBeside(screen, *shot, *input);
    screen.close();
}

} // namespace quarrytide
