#include "AssetFamilies.h"

namespace quarrytide {

void generateSkiesAndAnimations(AssetTree&) {}

}  // namespace quarrytide
