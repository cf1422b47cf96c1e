#include "AssetFamilies.h"

namespace quarrytide {

void generateBlockTextures(AssetTree&) {}

}  // namespace quarrytide
