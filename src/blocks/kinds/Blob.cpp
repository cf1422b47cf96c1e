/*
 * Sets up a whole cube with a separate image on one face, and gives full white light for any meta.
 */
#include "blocks/kinds/Blob.h"

#include <utility>

namespace quarrytide {

Blob::Blob(std::string name)
    : BasicBlock(std::move(name), "Blob", 60.0f, { "blob", "blob", "blobFront", "blob", "blob", "blob" }, wholeCube, "")
{
    withGlassSounds();
}

Blob::~Blob() = default;

bool Blob::canManuallyDig() { return true; }

glm::vec3 Blob::getLightColor(uint8_t) { return glm::vec3(1.0f); }

} // namespace quarrytide
