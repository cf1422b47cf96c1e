/*
 * Draws the world around the player from above at one pixel per block column, with marks for the
 * player, the spawn, the pins and the view direction on top. Each draw works out which chunk
 * columns the view covers and requests them anew when that area changes. A column shows a plain
 * loading square until its chunks are ready, then an image that is built once and kept. The
 * origin, the world position of the view's bottom left pixel, links it all: the current tool may
 * move it, and both marks and mouse positions are converted through it.
 */
#include "ui/MapView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "blocks/Block.h"
#include "foundation/Color.h"
#include "foundation/Material.h"
#include "foundation/NumericHelpers.h"
#include "render/IGuiPainter.h"
#include "ui/WidgetPlatform.h"
#include "world/Chunk.h"
#include "world/World.h"

namespace quarrytide {

namespace {

// Below the paper map every solid block shows in this one colour, so the map shows heights only.
constexpr glm::vec4 mapHeightOnlyColor { 1.0f, 0.5f, 0.1f, 1.0f };

// Limits the value before the cast, because converting a float outside the range of uint8_t is
// undefined. Fractions are dropped, so 254.9 gives 254.
uint8_t mapColorByte(float value)
{
    // NaN and anything at or below 0 give 0.
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

// Rounds towards minus infinity to a multiple of 16 by clearing the low four bits.
int32_t mapColumnFloor(int32_t value) { return value & ~15; }

// A plain cast rounds towards zero and would put -0.5 in column 0; the floor puts it in column -1.
int32_t mapFloorOf(double value) { return static_cast<int32_t>(std::floor(value)); }

} // namespace

MapView::MapChunkHandle::MapChunkHandle(World& world, glm::ivec2 position, int32_t zMin, int32_t zMax)
    : position(position)
    , zMin(zMin)
    , zMax(zMax)
    , world(world)
{
    // Starts at the chunk holding zMin, which may begin below it: levels 10 to 29 need the chunks
    // at 0 and 16, levels 13 to 32 also the one at 32. The list runs from bottom to top, and
    // makeColumnImage relies on that order.
    for (int32_t z = mapColumnFloor(zMin); z < zMax; z += columnSize)
        chunks.push_back(world.requestChunk({ position.x, position.y, z }, nullptr, 0.0f));
}

bool MapView::MapChunkHandle::isReady() const
{
    // One unfinished chunk holds back the whole column, since the image reads through all of them
    // and is then kept.
    return std::all_of(chunks.begin(), chunks.end(), [](const ChunkHandle& chunk) { return chunk->isReady(); });
}

MapView::ColumnImage MapView::makeColumnImage(
    const std::vector<ChunkHandle>& chunks, int32_t zMin, int32_t zMax, IEquipment::MapLevel level, World& world)
{
    ColumnImage pixels {};
    // A block column with no solid block between zMin and zMax keeps this value and shows as
    // opaque black.
    for (size_t alpha = 3; alpha < pixels.size(); alpha += 4)
        pixels[alpha] = 255;
    const bool heightsOnly = static_cast<uint8_t>(level) < static_cast<uint8_t>(IEquipment::MapLevel::Paper);
    // The divisor of the shade below, so the range must span at least two levels.
    const float levels = static_cast<float>(zMax - zMin - 1);
    // The highest solid block of each block column wins, so the layers are read from the top
    // down, each in one pass, until every block column has found its block.
    std::array<bool, columnSize * columnSize> found {};
    int remaining = columnSize * columnSize;
    std::array<uint32_t, columnSize * columnSize> layer;
    uint32_t colourId = 0;
    glm::vec4 colour { 0.0f };
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend() && remaining > 0; ++chunk) {
        const int32_t base = (*chunk)->getBase().z;
        const int32_t lowest = std::max(0, zMin - base);
        // z counts within the chunk and is cut to the wanted range. For levels 10 to 29, the chunk
        // at 16 is read from 13 down to 0, and the chunk at 0 from 15 down to 10.
        for (int32_t z = std::min(columnSize, zMax - base) - 1; z >= lowest && remaining > 0; --z) {
            (*chunk)->copyLayerIds(z, layer);
            // Higher blocks are brighter: over levels 10 to 29 the shade runs from 0.2 at 10 to
            // 1.0 at 29.
            const float shade = 0.2f + 0.8f * static_cast<float>(base + z - zMin) / levels;
            for (int index = 0; index < columnSize * columnSize; ++index) {
                const uint32_t id = layer[static_cast<size_t>(index)];
                if (id == 0 || found[static_cast<size_t>(index)])
                    continue;
                found[static_cast<size_t>(index)] = true;
                --remaining;
                // Neighbouring columns mostly show the same block.
                if (id != colourId) {
                    colourId = id;
                    colour = heightsOnly ? mapHeightOnlyColor : world.getBlockById(static_cast<int>(id))->averageColor;
                }
                // Row 0 of the image is the column's largest y.
                const int x = index % columnSize;
                const int y = index / columnSize;
                // Four bytes per pixel, with y flipped: index 0, the column's lowest x and y,
                // lands at byte 960, the start of the bottom row.
                uint8_t* const pixel = &pixels[static_cast<size_t>(((columnSize - 1 - y) * columnSize + x) * 4)];
                pixel[0] = mapColorByte(colour.r * shade * 255.0f);
                pixel[1] = mapColorByte(colour.g * shade * 255.0f);
                pixel[2] = mapColorByte(colour.b * shade * 255.0f);
                pixel[3] = mapColorByte(colour.a * 255.0f);
            }
        }
    }
    return pixels;
}

void MapView::MapChunkHandle::updateMaterial(IGuiPainter& painter, IEquipment::MapLevel level)
{
    const ColumnImage pixels = makeColumnImage(chunks, zMin, zMax, level, world);
    material = painter.createMaterialFromPixels({ columnSize, columnSize }, pixels.data());
}

void MapView::MapChunkHandle::draw(IGuiPainter& painter, glm::ivec2 at, IEquipment::MapLevel level)
{
    if (!isReady()) {
        painter.drawRect(at.x, at.y, columnSize, columnSize, Color::mapChunkLoading);
        return;
    }
    // The image is made at the first draw after the chunks are ready and then reused, so a block
    // changed later shows only once a reload has made a new handle.
    if (!material)
        updateMaterial(painter, level);
    painter.drawMaterial(*material, at.x, at.y, IGuiPainter::opaqueWhite);
    // A reload may drop the image while the GPU still draws this frame.
    painter.holdForFrame(material->gpuData);
}

// World, player, tool and pins are held by reference or pointer. The tool is looked up through its
// reference at every event, so a switch in the tool box needs no call to the view.
MapView::MapView(World& world, Player& player, IEquipment::MapLevel level, MapTool*& tool, PlacePin onPlacePin,
    std::vector<Player::MapPin>& pins)
    : world(world)
    , playerPos(&player.position)
    , level(level)
    , tool(tool)
    , onPlacePin(std::move(onPlacePin))
    , pins(pins)
    , player(&player)
{
}

MapView::~MapView() = default;

void MapView::reloadChunks(int32_t zMin, int32_t zMax)
{
    // All handles are dropped, even those of columns still in view, so their images are built
    // again. The loaded corners must be set before this call, as the loops run over them.
    columns.clear();
    for (int32_t y = loadedMin.y; y < loadedMax.y; y += columnSize) {
        for (int32_t x = loadedMin.x; x < loadedMax.x; x += columnSize)
            columns.emplace_back(world, glm::ivec2(x, y), zMin, zMax);
    }
}

void MapView::draw(IGuiPainter& painter)
{
    const int width = size.x;
    const int height = size.y;
    if (isMouseInside())
        setCursor(tool->getIcon(), { 4, 4 });

    const glm::dvec3 feet = *playerPos;
    // Equal corners on an axis mean an empty area, so the first draw centres the map on the
    // player. While trackPlayer is set every draw does so, which undoes a pan.
    const bool nothingLoaded = loadedMin.x == loadedMax.x || loadedMin.y == loadedMax.y || loadedMin.z == loadedMax.z;
    if (nothingLoaded || trackPlayer)
        origin = { mapFloorOf(feet.x) - width / 2, mapFloorOf(feet.y) - height / 2, mapFloorOf(feet.z) - 10 };
    // The levels follow the player even on a panned map.
    const int32_t previousZ = origin.z;
    origin.z = mapFloorOf(feet.z) - 10;

    const glm::ivec3 wantedMin { mapColumnFloor(origin.x), mapColumnFloor(origin.y), mapColumnFloor(origin.z) };
    // The corners lie on chunk borders, and the extra column covers the part cut off by rounding
    // down. With origin.x at 5 and a width of 200, x runs from 0 to 208, and panning within those
    // columns requests nothing.
    const glm::ivec3 wantedMax { mapColumnFloor(origin.x + width) + columnSize,
        mapColumnFloor(origin.y + height) + columnSize, mapColumnFloor(origin.z + 36) };
    if (wantedMin != loadedMin || wantedMax != loadedMax || origin.z != previousZ) {
        loadedMin = wantedMin;
        loadedMax = wantedMax;
        reloadChunks(origin.z, origin.z + 20);
    }

    for (MapChunkHandle& column : columns)
        column.draw(painter, { column.position.x - origin.x, height - 17 - (column.position.y - origin.y) }, level);

    const glm::ivec2 playerColumn { mapFloorOf(feet.x), mapFloorOf(feet.y) };
    // The player's mark blinks, hidden for 500 ticks and shown for the next 500.
    if ((IWidgetPlatform::current().getTicks() / 500) % 2 == 1)
        drawLandMark(painter, Material::tovikAvatar, playerColumn, {});
    drawLandMark(painter, Material::spawnPoint, { 0, 0 }, "Spawn");
    for (const Player::MapPin& pin : pins)
        if (pin.visible)
            drawLandMark(painter, Material::mapPin, pin.position, pin.name);

    const glm::vec3 forward = player->getForwardVector();
    // Only x and y are normalised, so the crosshair stays 8 blocks ahead at any pitch. A forward x
    // and y of (0.3, 0.4) give the heading (0.6, 0.8).
    const glm::vec2 heading = glm::vec2(forward.x, forward.y) / glm::length(glm::vec2(forward.x, forward.y));
    const glm::vec2 ahead { static_cast<float>(feet.x) + 8.0f * heading.x,
        static_cast<float>(feet.y) + 8.0f * heading.y };
    // Looking straight up or down leaves no heading.
    if (std::isfinite(ahead.x) && std::isfinite(ahead.y))
        drawLandMark(painter, Material::crosshair,
            { static_cast<int32_t>(std::floor(ahead.x)), static_cast<int32_t>(std::floor(ahead.y)) }, {});
}

// Marks outside the view are kept at its edge, in their direction from the centre. In a 200 by 200
// view with its origin at (0, 0), a 16-pixel mark at (300, 150) is pulled to (192, 123). As p is a
// copy, the pin itself stays where it is.
void MapView::drawLandMark(IGuiPainter& painter, const Material& image, glm::ivec2 p, const std::string& name)
{
    const int width = size.x;
    const int height = size.y;
    const int mw = image.width();
    const int mh = image.height();
    const glm::ivec2 centre { origin.x + width / 2, origin.y + height / 2 };
    // Each side pulls the mark onto the line towards the centre. A mark level with the centre on
    // an axis has no such line there (and a view smaller than the mark would divide by zero), so
    // that axis is left alone.
    const auto pull = [&](int axis, int32_t bound) {
        if (p[axis] != centre[axis])
            p = interpolateLine(p, centre, bound, axis);
    };
    if (p.x < origin.x + mw / 2)
        pull(0, origin.x + mw / 2);
    if (p.x > origin.x + width - mw / 2)
        pull(0, origin.x + width - mw / 2);
    if (p.y < origin.y + mh / 2)
        pull(1, origin.y + mh / 2);
    if (p.y > origin.y + height - mh / 2)
        pull(1, origin.y + height - mh / 2);

    const int x = p.x - origin.x - mw / 2;
    // World y grows upwards, so it is flipped here, and half the image's height then centres the
    // mark on its point.
    const int y = height - 1 - (p.y - origin.y) + mh / 2 - mh;
    painter.drawMaterial(image, x, y, IGuiPainter::opaqueWhite);
    const bool underMouse = x <= mousePos.x && mousePos.x < x + mw && y <= mousePos.y && mousePos.y < y + mh;
    if (underMouse && !name.empty())
        painter.createToolTip().addLine(IGuiPainter::opaqueWhite, name);
}

// The inverse of the flip used for marks: the bottom left pixel gives the origin itself.
glm::ivec2 MapView::getHoveredMapPos() const { return { origin.x + mousePos.x, origin.y + size.y - 1 - mousePos.y }; }

void MapView::openPopupAtCursor(glm::ivec2 offset, Widget* content) { openPopup(mousePos + offset, content); }

// The view leaves the pin list alone and passes the request to its creator's callback.
void MapView::placePin(const std::string& name, glm::ivec2 column) { onPlacePin(name, column); }

void MapView::onMouseDown(uint8_t button)
{
    if (isMouseInside())
        tool->onMouseDown(*this, button, mousePos);
    Widget::onMouseDown(button);
}

void MapView::onMouseUp(uint8_t button)
{
    if (isMouseInside())
        tool->onMouseUp(*this, button, mousePos);
    Widget::onMouseUp(button);
}

void MapView::onMouseMoved(glm::ivec2 position)
{
    Widget::onMouseMoved(position);
    // Unlike presses and releases, moves reach the tool from outside the view too, so a drag
    // carries on past the edge.
    tool->onMouseMoved(*this, position);
}

} // namespace quarrytide
