#pragma once
// The small bars that item icons carry in inventories: the wear bar along the bottom row of worn
// tools and shoes, and the gauge along the right edge of the drill and the jetpack.

#include <cstdint>

#include <glm/vec4.hpp>

namespace quarrytide {

class IItemPainter;

// The colour of what is left of a total: High above half of it, Medium above a fifth (integer
// divisions), Low otherwise.
glm::vec4 getWearColor(int64_t left, int64_t total);
// The pixels of the icon's width that left fills: left * 8 / total, 0 for a total of 0.
int getWearBarWidth(uint32_t left, uint32_t total);
// A black line along the icon's bottom row, then width pixels of it in the colour.
void drawWearBar(IItemPainter& painter, int x, int y, glm::vec4 color, int width);
// A black column along the icon's right edge, then height pixels of it from the bottom in the
// colour of a full tool.
void drawSideGauge(IItemPainter& painter, int x, int y, int height);

} // namespace quarrytide
