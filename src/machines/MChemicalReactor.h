#pragma once

namespace quarrytide {

// The chemical reactor's simulation and its shared recipe table.

class MChemicalReactor {
public:
    // Appends the reactor's recipes to the shared table; start-up calls it once.
    static void initRecipies();
};

}  // namespace quarrytide
