#include "view/LightingStage.h"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>

namespace quarrytide {

LightingStage::LightSource::LightSource(glm::uvec3 position, glm::vec3 color, float variance)
    : position(position)
    , color(glm::clamp(color, glm::vec3(0.0f), glm::vec3(1.0f)))
    , variance(variance)
{
    const double brightest = std::max({ this->color.r, this->color.g, this->color.b });
    const double reach = (brightest + variance) * 256.0 * 3.2;
    if (!(reach > 0.0))
        return;
    radius = static_cast<uint32_t>(std::ceil(static_cast<float>(std::sqrt(reach) / 1.6)));
}

}  // namespace quarrytide
