#include "AssetFamilies.h"

namespace quarrytide {

void generateFont(AssetTree&) {}

}  // namespace quarrytide
