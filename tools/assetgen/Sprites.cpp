#include "AssetFamilies.h"

namespace quarrytide {

void generateSprites(AssetTree&) {}

}  // namespace quarrytide
