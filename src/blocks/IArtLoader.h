#pragma once
// Loads the pictures that block and fluid kinds name. The kinds hold only the records (a fluid's
// Material); the client's rendering core implements this to read the assets and hand the upload to
// its main thread. A server and the developer tool load no pictures and never make one.

#include <atomic>
#include <cstdint>

namespace quarrytide {

class Fluid;

class IArtLoader {
public:
    virtual ~IArtLoader() = default;

    // Runs on a loader thread: fills the fluid's material from its texture; the progress counter
    // grows by one once the main thread has taken the upload.
    virtual void loadFluidTexture(Fluid& fluid, std::atomic<uint32_t>& progress) = 0;
};

}  // namespace quarrytide
