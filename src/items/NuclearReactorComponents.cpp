/*
 * Implements the items that work inside a nuclear reactor's cells. Each describes itself, gives a
 * heat conductivity and acts on the reactor passed to its update: fission cells turn fuel into
 * energy and heat, capture cells add to a tally, and coolant and fans change their cell's
 * temperature. The update returns true for a fission cell that burned fuel and for a capture cell,
 * and false for the rest. Fission and capture cells share a base that keeps one count per stack,
 * held within a limit and drawn as a bar of what is left.
 */
#include "items/NuclearReactorComponents.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "blocks/Fluid.h"
#include "blocks/FluidRegistry.h"
#include "foundation/Color.h"
#include "foundation/Material.h"
#include "items/IItemPainter.h"
#include "items/ItemStack.h"
#include "machines/MNuclearReactor.h"

namespace quarrytide {

namespace {
// Falls back to the fluid's id when it is not registered, so the description still names
// something.
std::string fluidDisplayName(const std::string& fluid)
{
    const Fluid* const found = fluidRegistry.getFluidByName(fluid);
    return found ? found->displayName : fluid;
}
} // namespace

// The limit is raised to at least 1 because draw divides by it.
CountedReactorCell::CountedReactorCell(std::string id, Material& material, unsigned limit)
    : StatefulItem<unsigned>(std::move(id))
    , material(material)
    , barLimit(std::max(limit, 1u))
{
}

void CountedReactorCell::draw(IItemPainter& painter, int x, int y, ItemStack& stack)
{
    painter.setColor(glm::vec4(1.0f));
    painter.drawMaterial(material, x, y);
    const unsigned count = getState(stack);
    // An unused cell shows no bar at all; the bar appears with the first count.
    if (count == 0)
        return;
    constexpr int barTop = IItemPainter::iconSize - 2;
    painter.setColor(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    painter.drawRect(x, y + barTop, IItemPainter::iconSize, 2);
    painter.setColor(Color::warning);
    // Capping the count first keeps the unsigned subtraction from wrapping round to a huge width.
    const unsigned left = barLimit - std::min(count, barLimit);
    // Multiplying before dividing keeps the fraction in integer arithmetic: with a limit of 100
    // and a count of 25, 75 are left and the bar covers three quarters of the icon's width.
    painter.drawRect(x, y + barTop, static_cast<int>(left * IItemPainter::iconSize / barLimit), 2);
}

void CountedReactorCell::draw3D(IItemPainter& painter, glm::vec3 position, ItemStack&)
{
    painter.drawMeshedIcon(material, position);
}

void CountedReactorCell::drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack&)
{
    painter.drawMeshedIconFlat(material, model);
}

size_t CountedReactorCell::deserializeState(const uint8_t* data, size_t length, ItemStack& stack)
{
    unsigned& count = getState(stack);
    const size_t used = SerialCodec<unsigned>::decode(data, length, count);
    // A stored count above the limit is brought down to it, so the cell loads as fully used. The
    // number of bytes read is returned unchanged.
    count = std::min(count, barLimit);
    return used;
}

// The overheat limit is raised to at least 1 while still signed; a negative value cast directly
// would become a huge unsigned limit.
FissionCell::FissionCell(std::string id, std::string displayName, Material& material, std::string fuelFluid,
    int energyPerTick, int overheatLimit)
    : CountedReactorCell(std::move(id), material, static_cast<unsigned>(std::max(overheatLimit, 1)))
    , displayName(std::move(displayName))
    , fuelFluid(std::move(fuelFluid))
    , energyPerTick(energyPerTick)
{
}

std::string FissionCell::getDisplayName(ItemStack&) { return displayName; }

void FissionCell::describeInNuclearReactor(ItemStack&, std::ostream& out)
{
    out << "Pumps in 1 " << fluidDisplayName(fuelFluid) << " per tick.\n";
    out << "Outputs " << energyPerTick << " J/t.\n";
    out << "Generates heat.\n";
}

bool FissionCell::updateNuclearReactor(ItemStack&, MNuclearReactor& reactor, glm::ivec2 cell)
{
    // Fuel is taken before anything else happens, so a cell that gets none gives no energy, adds
    // no heat and is left out of the fission count.
    if (!reactor.tryConsumeFluid(fuelFluid, 1))
        return false;
    reactor.generateEnergy(energyPerTick);
    reactor.heatCell(cell, heatPerFission);
    ++reactor.fissionCount;
    return true;
}

float FissionCell::getHeatConductivity(ItemStack&) { return conductivity; }

// Every call causes a meltdown and uses up one step of the stack's life. With a limit of 3, the
// first two calls only melt down and the third also explodes.
void FissionCell::onOverheating(ItemStack& stack, MNuclearReactor& reactor, glm::ivec2)
{
    reactor.meltdown();
    unsigned& count = getState(stack);
    // The count stops at the limit: the reactor goes, and the life bar cannot run below empty.
    count = count < barLimit ? count + 1 : barLimit;
    // As the count stays at the limit, any further call explodes again. Nothing reads the count
    // reference after this.
    if (count >= barLimit)
        reactor.explode();
}

glm::vec4 FissionCell::getSlotHighlightAt(int temperature)
{
    // The threshold itself already counts as overheated; below it the highlight is fully
    // transparent.
    return temperature >= MNuclearReactor::overheatTemperature ? Color::warning : glm::vec4(0.0f);
}

glm::vec4 FissionCell::getNuclearReactorSlotHighlight(ItemStack&, INuclearReactorCellView& panel, glm::ivec2 cell)
{
    return getSlotHighlightAt(panel.getCellTemperature(cell));
}

PlutoniumCaptureCell::PlutoniumCaptureCell(std::string id)
    : CountedReactorCell(std::move(id), Material::plutoniumCaptureCell, drawnLimit)
{
}

std::string PlutoniumCaptureCell::getDisplayName(ItemStack&) { return "Plutonium Capture Cell"; }

void PlutoniumCaptureCell::describeInNuclearReactor(ItemStack&, std::ostream& out)
{
    out << "Generates plutonium for each uranium burned.\n";
}

bool PlutoniumCaptureCell::updateNuclearReactor(ItemStack&, MNuclearReactor& reactor, glm::ivec2)
{
    // Only the reactor's tally grows here; the stack's own count is not touched.
    ++reactor.captureCount;
    return true;
}

float PlutoniumCaptureCell::getHeatConductivity(ItemStack&) { return conductivity; }

CheatCoolant::CheatCoolant(std::string id)
    : BasicItem(std::move(id), "Cheat Coolant", Material::cheatCoolant)
{
    setMaxStackSize(1);
}

void CheatCoolant::describeInNuclearReactor(ItemStack&, std::ostream& out)
{
    out << "Cools its cell to 0 K instantly.\n";
}

bool CheatCoolant::updateNuclearReactor(ItemStack&, MNuclearReactor& reactor, glm::ivec2 cell)
{
    // Sets the temperature outright instead of adding heat, so the result does not depend on how
    // hot the cell was.
    reactor.setCellTemperature(cell, 0);
    return false;
}

float CheatCoolant::getHeatConductivity(ItemStack&) { return conductivity; }

Fan::Fan(std::string id, std::string displayName, Material& material, float airflow)
    : BasicItem(std::move(id), std::move(displayName), material)
    , airflow(airflow)
{
    setMaxStackSize(1);
}

void Fan::describeInNuclearReactor(ItemStack&, std::ostream& out)
{
    out << "Cools its cell to the room temperature.\n";
    out << static_cast<int>(std::floor(airflow * 100.0f)) << "% airflow\n";
}

bool Fan::updateNuclearReactor(ItemStack&, MNuclearReactor& reactor, glm::ivec2 cell)
{
    // The difference is negative for a cell above ambient, so heatCell cools it, and positive for
    // a colder one, which is warmed. With an airflow of 0.5, a cell 25 above ambient changes by
    // -12, and one 1 above does not change.
    const int difference = MNuclearReactor::ambientTemperature - reactor.getCellTemperature(cell);
    // The conversion truncates towards zero, so a small difference is left as it is.
    reactor.heatCell(cell, static_cast<int>(static_cast<float>(difference) * airflow));
    return false;
}

float Fan::getHeatConductivity(ItemStack&) { return conductivity; }

HeatSink::HeatSink(std::string id)
    : BasicItem(std::move(id), "Heat Sink", Material::heatSink)
{
    setMaxStackSize(1);
}

void HeatSink::describeInNuclearReactor(ItemStack&, std::ostream& out) { out << "Conducts heat effectively.\n"; }

// Does nothing to the reactor itself; a heat sink contributes through its conductivity alone.
bool HeatSink::updateNuclearReactor(ItemStack&, MNuclearReactor&, glm::ivec2) { return false; }

float HeatSink::getHeatConductivity(ItemStack&) { return conductivity; }

} // namespace quarrytide
