#pragma once
// The game's maple and soil kinds under their game names. The plant benchmarks grow trees of
// them, and world generation names the same ids, so every benchmark enters these exact kinds.

#include "BenchKinds.h"
#include "blocks/kinds/Dirt.h"
#include "blocks/kinds/FarmLand.h"
#include "blocks/kinds/Leaves.h"
#include "blocks/kinds/LogBlock.h"
#include "blocks/kinds/Sapling.h"
#include "worldgen/Decoration.h"

namespace quarrytide {

namespace benchKinds {

inline void registerMapleKinds()
{
    registerBlockOnce<Dirt>("main:dirt");
    registerBlockOnce<FarmLand>("main:farmland");
    registerBlockOnce<Sapling>("main:mapleSapling", "Maple Sapling", Tree::maple);
    registerBlockOnce<LogBlock>("main:mapleLog", "Maple Log", "maple", "main:mapleSapling");
    registerBlockOnce<Leaves>("main:mapleLeaves", "Maple Leaves", "mapleLeaves");
}

} // namespace benchKinds

} // namespace quarrytide
