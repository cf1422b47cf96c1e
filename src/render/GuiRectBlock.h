#pragma once
// The push-constant block of the GUI pipeline as the vertex module vert_gui reads it: 96 bytes,
// so that it fits the 128 bytes every Vulkan device offers (Mesa's software driver offers no
// more). The texture matrix of a GUI rectangle is only a scale and an offset, so it travels as
// one vector: texture coordinate = corner * textureTransform.xy + textureTransform.zw.

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace quarrytide {

struct GuiRectBlock {
    glm::mat4 rectMatrix { 1.0f }; // maps the unit square to clip space
    glm::vec4 textureTransform { 1.0f, 1.0f, 0.0f, 0.0f }; // x and y scale, then x and y offset
    glm::vec4 color { 1.0f }; // tint multiplied into every texel
};
static_assert(sizeof(GuiRectBlock) == 96, "the layout vert_gui reads");

} // namespace quarrytide
