#pragma once
// The "Stats" page of the pause menu: the rows the world supplies about itself, each its name
// on the left and its value, read again every frame, at the right edge, in a striped list. The
// rows are asked for once, when the page is built.

#include "ui/Containers.h"

namespace quarrytide {

class World;

class WorldStatsTab : public CompoundWidget {
public:
    explicit WorldStatsTab(World& world);
};

} // namespace quarrytide
