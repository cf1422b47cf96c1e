/*
 * Clamps four numeric settings into their ranges, warning of a changed value only when the raw
 * settings differ from those of the call before.
 */
#include "view/WorldRenderSettings.h"

#include <algorithm>

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
int32_t checkRange(const char* name, int32_t value, int32_t low, int32_t high, bool log)
{
    const int32_t used = std::clamp(value, low, high);
    if (used != value && log)
        Log::warn(formatString("The setting $+ = $+ is out of range; using $+.", name, value, used));
    return used;
}
} // namespace

WorldRenderSettings checkRenderSettings(const WorldRenderSettings& raw, std::optional<WorldRenderSettings>& previous)
{
    // Must be compared before previous is overwritten; an empty previous equals no settings, so
    // the first call logs.
    const bool log = previous != raw;
    previous = raw;
    // Fields not clamped below, such as godRaySamples, pass through as given.
    WorldRenderSettings used = raw;
    constexpr int32_t unbounded = 1 << 30;
    used.fov = checkRange("fov", raw.fov, WorldRenderSettings::minFov, WorldRenderSettings::maxFov, log);
    used.framebufferResolution = checkRange("framebufferResolution", raw.framebufferResolution,
        WorldRenderSettings::minFramebufferResolution, unbounded, log);
    // A distance of 0 becomes 1, and 5000 becomes 4096.
    used.horizontalViewDistance = checkRange("horizontalViewDistance", raw.horizontalViewDistance, 1, 4096, log);
    used.verticalViewDistance = checkRange("verticalViewDistance", raw.verticalViewDistance, 1, 4096, log);
    return used;
}

} // namespace quarrytide
