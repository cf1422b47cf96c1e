#pragma once
// Whether the Vulkan validation layer is enabled. The session reads the setting and hands the
// value down to the graphics context, which passes it to the Vulkan instance and device.

namespace quarrytide {

enum class ValidationLayers : bool { Off, On };

} // namespace quarrytide
