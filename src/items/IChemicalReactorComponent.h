#pragma once
// An item kind that works inside the chemical reactor: batteries and coils.

#include <ostream>

namespace quarrytide {

class ItemStack;
class MChemicalReactor;

class IChemicalReactorComponent {
public:
    virtual ~IChemicalReactorComponent() = default;

    virtual void describeInChemicalReactor(ItemStack& stack, std::ostream& out) = 0;
    // One tick of the component.
    virtual void updateChemicalReactor(ItemStack& stack, MChemicalReactor& reactor) = 0;
};

} // namespace quarrytide
