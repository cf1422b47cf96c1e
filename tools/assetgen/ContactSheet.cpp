#include "AssetFamilies.h"

namespace quarrytide {

Bitmap drawContactSheet(const std::vector<std::pair<std::string, Bitmap>>&) { return Bitmap(glm::uvec2(1, 1), nullptr); }

}  // namespace quarrytide
