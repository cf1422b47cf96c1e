#pragma once
// Frames of the current display drawn until they are, and pictures of what it draws, taken the
// way F10 takes them. A frame whose slot the GPU still works on is skipped, as the client's loop
// skips it, for as long as that takes: only the hang guard ends a wait.

#include <functional>
#include <optional>

#include <glm/vec2.hpp>

#include "foundation/Bitmap.h"

namespace quarrytide {

class FrameLoop;

// Draws until a frame was drawn; false, with a test failure, when the hang guard ran out first.
bool drawOneFrame(FrameLoop& frames);
// Draws frames (each call to the frame loop, drawn or skipped) until the condition holds; false
// when the hang guard ran out first.
bool drawFramesUntil(FrameLoop& frames, const std::function<bool()>& condition);

// Asks for a screenshot and draws frames of the current display in a temporary working directory
// until the picture has been read back and a frame was drawn in that pass (the file is written once
// the copy's slot comes round again); the picture, or nothing, with a test failure, when the hang
// guard ran out first.
std::optional<Bitmap> drawAndShoot(FrameLoop& frames);

// The window pixel at the middle of a GUI pixel (scale x scale window pixels); black, with a test
// failure, outside the picture.
RGBABytes guiPixelOf(const Bitmap& shot, glm::ivec2 gui, int scale = 4);

} // namespace quarrytide
