// The reactor component items against real reactors: fission and capture cells, fans, the cheat
// coolant and heat sinks in a nuclear reactor, coils in a chemical reactor, speed upgrades in a
// macerator; their descriptions, life bars, highlights and decoded states.

#include "machines/NuclearReactorFixture.h"

#include <sstream>

#include "items/Coil.h"
#include "items/MachineUpgrade.h"
#include "items/RecordingPainter.h"
#include "machines/MChemicalReactor.h"
#include "machines/MMacerator.h"

namespace quarrytide {

using namespace nuclearTest;

namespace reactorComponentTest {

// Adds the coil and the speed upgrade to the items of the nuclear reactor fixture, and gives the
// tests short ways to reach a placed reactor, a component by id and its description.
class ReactorComponents : public NuclearReactorFixture {
protected:
    ReactorComponents()
    {
        // The fixture is constructed anew for each test, but the kinds belong to the process, so
        // the static keeps them from being registered again.
        static const bool registered = [] {
            registerItemOnce<Coil>("main:coil");
            // The last two arguments, 4 and 0, are the figures that the macerator test at the end
            // adds up per upgrade.
            registerItemOnce<MachineUpgrade>("main:speedUpgrade", "Speed upgrade", Material::speedUpgrade, 4, 0);
            return true;
        }();
        (void)registered;
    }

    MNuclearReactor& reactor()
    {
        // The reactor is placed on first use and then kept for the rest of the test, so tests that
        // build their own machine never get this one.
        if (!placed)
            placed = &placeReactor();
        return *placed;
    }

    static INuclearReactorComponent& component(const std::string& id)
    {
        // A cast to a reference throws std::bad_cast if the item is no nuclear component, so a
        // wrong id fails at once instead of giving a null pointer.
        return dynamic_cast<INuclearReactorComponent&>(item(id));
    }

    static std::string describe(const std::string& id)
    {
        std::ostringstream out;
        ItemStack held = stack(id);
        // Pointer casts are used here because an item may serve only one kind of reactor. The one
        // that does not fit is skipped, so the coil's text comes from the chemical side alone.
        if (auto* const nuclear = dynamic_cast<INuclearReactorComponent*>(&item(id)))
            nuclear->describeInNuclearReactor(held, out);
        if (auto* const chemical = dynamic_cast<IChemicalReactorComponent*>(&item(id)))
            chemical->describeInChemicalReactor(held, out);
        return out.str();
    }

    MNuclearReactor* placed = nullptr;
};

} // namespace reactorComponentTest

using reactorComponentTest::ReactorComponents;

TEST_F(ReactorComponents, DescriptionsNamesAndStackSizes)
{
    const struct {
        const char* id;
        const char* name;
        int maxStack;
        const char* lines;
    } cases[] = {
        { "main:uraniumFissionCell", "Uranium Fission Cell", 1,
            "Pumps in 1 Refined Uranium per tick.\nOutputs 700 J/t.\nGenerates heat.\n" },
        { "main:plutoniumFissionCell", "Plutonium Fission Cell", 1,
            "Pumps in 1 Plutonium per tick.\nOutputs 3500 J/t.\nGenerates heat.\n" },
        { "main:plutoniumCaptureCell", "Plutonium Capture Cell", 1, "Generates plutonium for each uranium burned.\n" },
        { "main:cheatCoolant", "Cheat Coolant", 1, "Cools its cell to 0 K instantly.\n" },
        { "main:fan1", "Fan Lv. 1", 1, "Cools its cell to the room temperature.\n10% airflow\n" },
        { "main:heatSink", "Heat Sink", 1, "Conducts heat effectively.\n" },
        { "main:coil", "Coil", 256,
            "Heats up the reactor.\nA battery must be in the reactor.\nDrains 1 J/t per coil.\n" },
    };
    for (const auto& entry : cases) {
        ItemStack held = stack(entry.id);
        EXPECT_EQ(held.item->getDisplayName(held), entry.name);
        EXPECT_EQ(held.item->getMaxStackSize(), entry.maxStack) << entry.id;
        EXPECT_EQ(describe(entry.id), entry.lines);
    }
    EXPECT_EQ(item("main:speedUpgrade").getMaxStackSize(), 64);

    const struct {
        const char* id;
        float conductivity;
    } conductivities[] = { { "main:uraniumFissionCell", 0.3f }, { "main:plutoniumCaptureCell", 0.2f },
        { "main:cheatCoolant", 0.3f }, { "main:fan1", 0.5f }, { "main:heatSink", 0.5f } };
    for (const auto& entry : conductivities) {
        ItemStack held = stack(entry.id);
        EXPECT_FLOAT_EQ(component(entry.id).getHeatConductivity(held), entry.conductivity) << entry.id;
    }
}

TEST_F(ReactorComponents, AUraniumCellWithFuelMakesEnergyHeatAndOneFission)
{
    MNuclearReactor& target = reactor();
    ItemStack cell = stack("main:uraniumFissionCell");
    const glm::ivec2 at { 2, 5 };
    // Without fuel the cell reports false and leaves temperature, energy and fission count as they
    // were.
    EXPECT_FALSE(uraniumCell().updateNuclearReactor(cell, target, at));
    EXPECT_EQ(target.getCellTemperature(at), 300);
    EXPECT_EQ(target.getEnergy(), 0);
    EXPECT_EQ(target.fissionCount, 0);

    addFuel(target, "main:refu", 3);
    EXPECT_TRUE(uraniumCell().updateNuclearReactor(cell, target, at));
    // One unit of fuel heats the cell by 2100, from 300 to 2400, and adds 700 energy.
    EXPECT_EQ(target.getCellTemperature(at), 2400);
    EXPECT_EQ(target.getEnergy(), 700);
    EXPECT_EQ(target.fissionCount, 1);
    EXPECT_EQ(storedFluid(target, "main:refu"), 2);

    // 9800 + 700 would be 10500, but the store stops at 10000. The cell does not hold back when
    // energy is lost: it still burns its fuel and counts a fission.
    setEnergy(target, 9800);
    EXPECT_TRUE(uraniumCell().updateNuclearReactor(cell, target, at));
    EXPECT_EQ(target.getEnergy(), 10000);
    EXPECT_EQ(target.fissionCount, 2);
    // The plutonium cell burns its own fuel only.
    ItemStack other = stack("main:plutoniumFissionCell");
    // One unit of uranium fuel is still in the reactor, so the refusal is about the kind of fuel
    // and not about an empty tank.
    EXPECT_FALSE(plutoniumCell().updateNuclearReactor(other, target, at));
}

TEST_F(ReactorComponents, FissionCellsExplodeAtTheirLimitAndDecodeNoFurtherThanIt)
{
    // The count goes up first and is then compared with the limit, 180 for plutonium and 360 for
    // uranium. From 178 it reaches 179 and holds; from 179 it reaches 180 and explodes. Starting
    // at 180 it explodes as well.
    const struct {
        const char* id;
        unsigned before;
        bool explodes;
    } cases[] = {
        { "main:plutoniumFissionCell", 178, false },
        { "main:plutoniumFissionCell", 179, true },
        { "main:plutoniumFissionCell", 180, true },
        { "main:uraniumFissionCell", 358, false },
        { "main:uraniumFissionCell", 359, true },
    };
    openLoaded();
    for (const auto& entry : cases) {
        // Each case gets a new reactor, since one that is already exploding would hide the result
        // of the next case.
        MNuclearReactor target(*world, { 0, 0, 0 });
        auto& kind = dynamic_cast<FissionCell&>(item(entry.id));
        ItemStack cell = stack(entry.id);
        kind.setOverheatCount(cell, entry.before);
        kind.onOverheating(cell, target, { 0, 0 });
        EXPECT_EQ(target.isExploding(), entry.explodes) << entry.id << " " << entry.before;
        // The meltdown flag is set by any overheating, including the cases that do not explode
        // yet.
        EXPECT_EQ(target.getMetaFlags() & MNuclearReactor::meltdownBit, MNuclearReactor::meltdownBit);
        // The stored count never passes the limit: from 180 it stays at 180 rather than going to
        // 181.
        EXPECT_EQ(kind.getOverheatCount(cell), std::min(entry.before + 1, kind.getOverheatLimit()));
    }

    // A stored count beyond the limit reads as the limit; the record is used whole.
    ItemStack loaded = stack("main:plutoniumFissionCell");
    const std::vector<uint8_t> record = serialize(uint32_t { 5000 });
    EXPECT_EQ(plutoniumCell().deserializeState(record.data(), record.size(), loaded), record.size());
    EXPECT_EQ(plutoniumCell().getOverheatCount(loaded), 180u);
    ItemStack capture = stack("main:plutoniumCaptureCell");
    // The same 5000 is cut to 360 here, because the capture cell has a limit of its own. The value
    // is read back by saving the state again.
    capture.item->deserializeState(record.data(), record.size(), capture);
    std::vector<uint8_t> saved;
    capture.item->serializeState(saved, capture);
    EXPECT_EQ(saved, serialize(uint32_t { 360 }));
}

TEST_F(ReactorComponents, TheLifeBarShowsWhatIsLeftAndTheHighlightStartsAt5000)
{
    RecordingPainter fresh;
    ItemStack cell = stack("main:plutoniumFissionCell");
    cell.item->draw(fresh, 10, 20, cell);
    // An unused cell draws no bar at all; the two lines are just the item itself.
    EXPECT_EQ(fresh.lines, (std::vector<std::string> { "color 1", "material 10 20" }));

    // A single overheat is enough to bring up the bar: a dark strip 8 pixels wide, with the
    // remaining life drawn over it.
    plutoniumCell().setOverheatCount(cell, 1);
    RecordingPainter used;
    cell.item->draw(used, 10, 20, cell);
    // 179 * 8 / 180 = 7 pixels of life left.
    EXPECT_EQ(used.lines,
        (std::vector<std::string> {
            "color 1", "material 10 20", "color 0", "rect 10 26 8 2", "color 0.8", "rect 10 26 7 2" }));

    // The capture cell's bar runs against 360 ticks.
    ItemStack capture = stack("main:plutoniumCaptureCell");
    const std::vector<uint8_t> record = serialize(uint32_t { 180 });
    capture.item->deserializeState(record.data(), record.size(), capture);
    RecordingPainter half;
    capture.item->draw(half, 0, 0, capture);
    // Half of 360 is used, so 180 * 8 / 360 = 4 pixels remain.
    EXPECT_EQ(half.lines.back(), "rect 0 6 4 2");

    // The threshold belongs to the highlighted side: 4999 gives a fully transparent colour, 5000
    // the yellow one.
    EXPECT_EQ(FissionCell::getSlotHighlightAt(4999), glm::vec4(0.0f));
    EXPECT_EQ(FissionCell::getSlotHighlightAt(5000), glm::vec4(0.8f, 0.8f, 0.03f, 1.0f));
}

TEST_F(ReactorComponents, AFanPullsItsCellTowardsRoomTemperatureByItsAirflowTruncated)
{
    MNuclearReactor& target = reactor();
    ItemStack fan = stack("main:fan1");
    // The step is a tenth of the distance to 300, cut towards zero. From 1000 that is -70, giving
    // 930; from 310 it is -1. From 309 it is -0.9, which becomes 0, so a fan never closes the last
    // 9 degrees from either side.
    const struct {
        int before;
        int after;
    } cases[] = { { 1000, 930 }, { 310, 309 }, { 309, 309 }, { 300, 300 }, { 291, 291 }, { 290, 291 }, { 0, 30 } };
    for (const auto& entry : cases) {
        target.setCellTemperature({ 4, 4 }, entry.before);
        EXPECT_FALSE(component("main:fan1").updateNuclearReactor(fan, target, { 4, 4 }));
        EXPECT_EQ(target.getCellTemperature({ 4, 4 }), entry.after) << entry.before;
    }
}

TEST_F(ReactorComponents, CoolantCaptureCellAndHeatSinkInARunningReactor)
{
    MNuclearReactor& target = reactor();
    ItemStack coolant = stack("main:cheatCoolant");
    target.setCellTemperature({ 1, 1 }, 12345);
    EXPECT_FALSE(component("main:cheatCoolant").updateNuclearReactor(coolant, target, { 1, 1 }));
    EXPECT_EQ(target.getCellTemperature({ 1, 1 }), 0);
    // Puts the cell back to 300, so that the 0 K from the direct call does not take part in the
    // heat flow of the update below.
    target.setCellTemperature({ 1, 1 }, 300);

    target.setSwitch(true);
    // Slots are numbered row by row, 8 to a row, so cell {x, y} is slot 8 * y + x: {3, 3} is slot
    // 27, and slot 7 is {7, 0}.
    target.setStackInSlot(8 * 3 + 3, stack("main:cheatCoolant"));
    target.setStackInSlot(0, stack("main:plutoniumCaptureCell"));
    target.setStackInSlot(7, stack("main:heatSink"));
    // The temperatures are set directly before the update so that exactly one tick of cooling and
    // flow works on them.
    target.setCellTemperature({ 3, 3 }, 4000);
    target.setCellTemperature({ 7, 0 }, 1000);
    target.update();
    // 0 K after the coolant, then the flow of the same tick: 0.3 * 4 * 0.1 * 300 = 36.
    EXPECT_EQ(target.getCellTemperature({ 3, 3 }), 36);
    EXPECT_EQ(target.captureCount, 1);
    EXPECT_EQ(target.getMetaFlags() & MNuclearReactor::reactingBit, MNuclearReactor::reactingBit);
    // The sink only conducts: 0.5 * 4 * 0.1 * -700 = -140.
    EXPECT_EQ(target.getCellTemperature({ 7, 0 }), 860);
    // The captured count went up, but no uranium was burned and nothing overheated, so the cell's
    // own stored count is still 0.
    ItemStack capture = target.getStackInSlot(0);
    std::vector<uint8_t> saved;
    capture.item->serializeState(saved, capture);
    EXPECT_EQ(saved, serialize(uint32_t { 0 }));
}

TEST_F(ReactorComponents, FiveCoilsWithThreeJoulesHeatTheChemicalReactorBy60)
{
    openLoaded();
    MChemicalReactor chemical(*world, { 0, 0, 0 });
    // Five coils would drain 5 J in a tick, but only 3 J are there. The reactor warms from 300 by
    // 60 for the energy that could be spent, and the store ends at exactly 0 instead of going
    // negative.
    chemical.returnEnergy(3);
    ItemStack coils(item("main:coil"), 5);
    dynamic_cast<IChemicalReactorComponent&>(item("main:coil")).updateChemicalReactor(coils, chemical);
    EXPECT_EQ(chemical.getTemperature(), 360);
    EXPECT_EQ(chemical.getEnergy(), 0);
    // Without energy a coil does nothing.
    dynamic_cast<IChemicalReactorComponent&>(item("main:coil")).updateChemicalReactor(coils, chemical);
    EXPECT_EQ(chemical.getTemperature(), 360);
}

TEST_F(ReactorComponents, TwoStacksOfTwoSpeedUpgradesGiveSpeed17)
{
    openLoaded();
    MMacerator macerator(*world, { 0, 0, 0 });
    macerator.setStackInSlot(3, ItemStack(item("main:speedUpgrade"), 2));
    macerator.setStackInSlot(4, ItemStack(item("main:speedUpgrade"), 2));
    // Both start at -1, a value the calculation should not produce, so a result that was never
    // written would show.
    int efficiency = -1;
    int speed = -1;
    macerator.calculateStats(efficiency, speed);
    // Four upgrades in two slots add 4 each to a base speed of 1: 1 + 4 * 4 = 17. Both slots have
    // to count, since one stack alone would give 1 + 2 * 4 = 9. The upgrades add 0 to the
    // efficiency, so it stays at 0.
    EXPECT_EQ(speed, 17);
    EXPECT_EQ(efficiency, 0);
}

} // namespace quarrytide
