#pragma once
// A heating coil for the chemical reactor: each coil of a stack asks the reactor for one joule a
// tick and heats it by 20 K for every joule it gets. Without energy it does nothing.

#include <ostream>
#include <string>

#include "items/IChemicalReactorComponent.h"
#include "items/Item.h"

namespace quarrytide {

class Coil : public BasicItem, public IChemicalReactorComponent {
public:
    static constexpr int heatPerJoule = 20;

    explicit Coil(std::string id);

    void describeInChemicalReactor(ItemStack& stack, std::ostream& out) override;
    void updateChemicalReactor(ItemStack& stack, MChemicalReactor& reactor) override;
};

} // namespace quarrytide
