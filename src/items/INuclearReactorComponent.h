#pragma once
// An item kind that sits in a cell of the nuclear reactor: fuel cells, coolant, fans, heat sinks.

#include <cstdint>
#include <ostream>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace quarrytide {

class ItemStack;
class MNuclearReactor;

// What a component's highlight may read of the reactor panel that shows it: the cells'
// temperatures as the panel last received them.
class INuclearReactorCellView {
public:
    virtual ~INuclearReactorCellView() = default;
    // The cell's temperature in kelvin; 300 for a cell outside the 8 x 8 grid.
    virtual int32_t getCellTemperature(glm::ivec2 cell) = 0;
};

class INuclearReactorComponent {
public:
    virtual ~INuclearReactorComponent() = default;

    // The lines the reactor screen shows for the component.
    virtual void describeInNuclearReactor(ItemStack& stack, std::ostream& out) = 0;
    // One tick of the component in its cell; true when it worked this tick.
    virtual bool updateNuclearReactor(ItemStack& stack, MNuclearReactor& reactor, glm::ivec2 cell) = 0;
    virtual float getHeatConductivity(ItemStack& stack) = 0;
    // The cell has overheated.
    virtual void onOverheating(ItemStack&, MNuclearReactor&, glm::ivec2) { }
    // The cell's highlight colour on the reactor screen; none by default.
    virtual glm::vec4 getNuclearReactorSlotHighlight(ItemStack&, INuclearReactorCellView&, glm::ivec2)
    {
        return glm::vec4(0.0f);
    }
};

} // namespace quarrytide
