#pragma once
// The client's loader of the pictures that block and fluid kinds name: reads them from the assets
// directory on a loader thread and posts the upload to the graphics context's next frame.

#include "blocks/IArtLoader.h"

namespace quarrytide {

class ArtLoader final : public IArtLoader {
public:
    void loadFluidTexture(Fluid& fluid, std::atomic<uint32_t>& progress) override;
};

}  // namespace quarrytide
