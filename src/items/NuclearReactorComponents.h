#pragma once
// The item kinds that work in the cells of a nuclear reactor: fission cells that burn fuel into
// energy and heat, plutonium capture cells, fans that pull their cell towards room temperature,
// heat sinks that only conduct, and the cheat coolant that empties its cell of heat. Fission and
// capture cells carry an overheat count per stack (ticks spent above 5000 K, never reset); the
// others carry no state.

#include <ostream>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "items/INuclearReactorComponent.h"
#include "items/Item.h"
#include "items/StatefulItem.h"

namespace quarrytide {

class Material;

// The base of the cells that keep an overheat count per stack: the count's decoding, which
// never reads past barLimit, and the icon with a bar of the life left against barLimit.
class CountedReactorCell : public StatefulItem<unsigned>, public INuclearReactorComponent {
public:
    CountedReactorCell(std::string id, Material& material, unsigned limit);

    // The icon, and once the count is above 0 a bar of the life it has left.
    void draw(IItemPainter& painter, int x, int y, ItemStack& stack) override;
    void draw3D(IItemPainter& painter, glm::vec3 position, ItemStack& stack) override;
    void drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack& stack) override;
    // A decoded count above the bar's limit is taken as the limit: a cell can live no longer.
    size_t deserializeState(const uint8_t* data, size_t length, ItemStack& stack) override;

    unsigned getOverheatCount(ItemStack& stack) { return getState(stack); }
    void setOverheatCount(ItemStack& stack, unsigned count) { getState(stack) = count; }

protected:
    Material& material;
    // At least 1.
    const unsigned barLimit;
};

// A cell that burns one unit of its fuel a tick into energyPerTick joules and 2100 K of heat in
// its own cell. Overheated for overheatLimit ticks over its whole life, it explodes its reactor.
class FissionCell : public CountedReactorCell {
public:
    static constexpr int heatPerFission = 2100;
    static constexpr float conductivity = 0.3f;

    // fuelFluid names a registered fluid; its display name is looked up when described.
    FissionCell(std::string id, std::string displayName, Material& material, std::string fuelFluid, int energyPerTick,
        int overheatLimit);

    std::string getDisplayName(ItemStack& stack) override;

    void describeInNuclearReactor(ItemStack& stack, std::ostream& out) override;
    // Burns one unit of fuel: energy, heat and one fission. Without fuel nothing happens (false).
    bool updateNuclearReactor(ItemStack& stack, MNuclearReactor& reactor, glm::ivec2 cell) override;
    float getHeatConductivity(ItemStack& stack) override;
    // Shows the meltdown and counts the tick; at the limit or beyond, the reactor explodes.
    void onOverheating(ItemStack& stack, MNuclearReactor& reactor, glm::ivec2 cell) override;

    // The highlight the reactor screen gives a fission cell at that temperature: the warning
    // colour from 5000 K, else none.
    static glm::vec4 getSlotHighlightAt(int temperature);
    // The highlight at the cell's temperature as the panel shows it.
    glm::vec4 getNuclearReactorSlotHighlight(
        ItemStack& stack, INuclearReactorCellView& panel, glm::ivec2 cell) override;

    const std::string& getFuelFluid() const { return fuelFluid; }
    int getEnergyPerTick() const { return energyPerTick; }
    unsigned getOverheatLimit() const { return barLimit; }

private:
    const std::string displayName;
    const std::string fuelFluid;
    const int energyPerTick;
};

// Counts one capture a tick; the reactor turns captures and fissions into plutonium. It keeps an
// overheat count like a fission cell, which the reactor never changes, drawn against 360 ticks.
class PlutoniumCaptureCell : public CountedReactorCell {
public:
    static constexpr unsigned drawnLimit = 360;
    static constexpr float conductivity = 0.2f;

    explicit PlutoniumCaptureCell(std::string id);

    std::string getDisplayName(ItemStack& stack) override;

    void describeInNuclearReactor(ItemStack& stack, std::ostream& out) override;
    bool updateNuclearReactor(ItemStack& stack, MNuclearReactor& reactor, glm::ivec2 cell) override;
    float getHeatConductivity(ItemStack& stack) override;
};

// Sets its cell to 0 K in every tick of a running reactor.
class CheatCoolant : public BasicItem, public INuclearReactorComponent {
public:
    static constexpr float conductivity = 0.3f;

    explicit CheatCoolant(std::string id);

    void describeInNuclearReactor(ItemStack& stack, std::ostream& out) override;
    bool updateNuclearReactor(ItemStack& stack, MNuclearReactor& reactor, glm::ivec2 cell) override;
    float getHeatConductivity(ItemStack& stack) override;
};

// Moves its cell towards 300 K by airflow (a fraction) of the difference each tick, truncated
// towards zero.
class Fan : public BasicItem, public INuclearReactorComponent {
public:
    static constexpr float conductivity = 0.5f;

    Fan(std::string id, std::string displayName, Material& material, float airflow);

    void describeInNuclearReactor(ItemStack& stack, std::ostream& out) override;
    bool updateNuclearReactor(ItemStack& stack, MNuclearReactor& reactor, glm::ivec2 cell) override;
    float getHeatConductivity(ItemStack& stack) override;

    float getAirflow() const { return airflow; }

private:
    const float airflow;
};

// Does nothing but conduct heat well.
class HeatSink : public BasicItem, public INuclearReactorComponent {
public:
    static constexpr float conductivity = 0.5f;

    explicit HeatSink(std::string id);

    void describeInNuclearReactor(ItemStack& stack, std::ostream& out) override;
    bool updateNuclearReactor(ItemStack& stack, MNuclearReactor& reactor, glm::ivec2 cell) override;
    float getHeatConductivity(ItemStack& stack) override;
};

} // namespace quarrytide
