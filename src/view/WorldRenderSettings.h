#pragma once
// The settings the world renderer reads each frame, handed down by the application (no lower
// layer reads the settings file), and the range checks applied where the renderer reads them.

#include <cstdint>
#include <optional>

namespace quarrytide {

struct WorldRenderSettings {
    // The range of fov in degrees, and the lowest resolution in percent.
    static constexpr int32_t minFov = 1;
    static constexpr int32_t maxFov = 179;
    static constexpr int32_t minFramebufferResolution = 1;

    int32_t fov = 70;
    // Percent of the window that the 3D targets cover.
    int32_t framebufferResolution = 100;
    // In chunks.
    int32_t horizontalViewDistance = 16;
    int32_t verticalViewDistance = 16;
    int32_t godRaySamples = 40;
    bool ambientOcclusion = true;
    bool shadows = true;
    bool fxaa = true;
    bool particleEffects = true;

    bool operator==(const WorldRenderSettings&) const = default;
};

// The settings as the renderer uses them: fov within 1 to 179 degrees, so that the projection stays
// finite, a resolution of at least 1 percent and view distances of at least 1 chunk. Each value
// changed is logged with the value used, once per distinct setting read (previous holds the raw
// settings of the last call, updated here).
WorldRenderSettings checkRenderSettings(const WorldRenderSettings& raw, std::optional<WorldRenderSettings>& previous);

} // namespace quarrytide
