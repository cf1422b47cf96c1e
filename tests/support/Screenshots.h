#pragma once
// Pictures of what the current display draws, taken the way F10 takes them.

#include <optional>

#include <glm/vec2.hpp>

#include "foundation/Bitmap.h"

namespace quarrytide {

class FrameLoop;

// Asks for a screenshot and draws frames of the current display in a temporary working directory
// until the picture can be read, three frames at least (the file is written once the copy's slot
// comes round again); the picture, or nothing when none was written in a thousand attempts.
std::optional<Bitmap> drawAndShoot(FrameLoop& frames);

// The window pixel at the middle of a GUI pixel (scale x scale window pixels); black, with a test
// failure, outside the picture.
RGBABytes guiPixelOf(const Bitmap& shot, glm::ivec2 gui, int scale = 4);

} // namespace quarrytide
