#pragma once
// A top-down map of the world around the player, one GUI pixel per block column, coloured by the
// highest solid block between ten levels below and nine above the player's feet (brighter the
// higher). Over it: the blinking player, spawn, the visible map pins and a heading mark eight
// blocks ahead. Landmarks outside the view are pulled to its edge towards its centre.
//
// The map is built from one handle per 16 x 16 column of the area around the view: the handle
// keeps the column's chunks loaded and builds the column's image once they are all ready. The
// current map tool (owned by whoever shows the view) gets the view's mouse input. Main thread
// only; the view polls chunk readiness while it draws.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "entities/Player.h"
#include "items/IEquipment.h"
#include "ui/Widget.h"
#include "world/ChunkHandle.h"

namespace quarrytide {

class MapView;
class Material;
class World;

// What the mouse does on a map. Each tool is one static object that is never deleted.
class MapTool {
public:
    // The tool's icon, also the view's cursor while the tool is current.
    virtual const Material& getIcon() = 0;
    // The tool toggle's tool tip.
    virtual std::string getName() = 0;
    virtual void onMouseDown(MapView&, uint8_t, glm::ivec2) { }
    virtual void onMouseUp(MapView&, uint8_t, glm::ivec2) { }
    virtual void onMouseMoved(MapView&, glm::ivec2) { }
    // The lowest map level that offers the tool.
    virtual IEquipment::MapLevel getRequiredMapLevel() = 0;

protected:
    ~MapTool() = default;
};

class MapView : public Widget {
public:
    static constexpr int columnSize = 16;
    static constexpr size_t columnImageBytes = columnSize * columnSize * 4;
    using ColumnImage = std::array<uint8_t, columnImageBytes>;
    using PlacePin = std::function<void(const std::string&, glm::ivec2)>;

    // One 16 x 16 column of the loaded area: it keeps its chunks loaded while it lives and builds
    // its image once, at the first draw after every chunk is ready.
    class MapChunkHandle {
    public:
        // Requests the column's chunks that hold a level from zMin to zMax - 1, bottom up.
        MapChunkHandle(World& world, glm::ivec2 position, int32_t zMin, int32_t zMax);

        // Whether every chunk is ready; true for a column without chunks.
        bool isReady() const;
        void updateMaterial(IGuiPainter& painter, IEquipment::MapLevel level);
        // A grey square while a chunk is not ready, else the column's image.
        void draw(IGuiPainter& painter, glm::ivec2 at, IEquipment::MapLevel level);

        std::vector<ChunkHandle> chunks;
        std::shared_ptr<Material> material;
        glm::ivec2 position;
        int32_t zMin;
        int32_t zMax;
        World& world;
    };

    // The image of a column of ready chunks (lowest first): every pixel opaque, black where no
    // solid block lies within the levels zMin to zMax - 1, else the highest solid block's colour
    // (the block's map colour from level 2 on, orange below) shaded from 0.2 at zMin to 1.0 at
    // zMax - 1. Row 0 of the image is the column's largest y.
    static ColumnImage makeColumnImage(
        const std::vector<ChunkHandle>& chunks, int32_t zMin, int32_t zMax, IEquipment::MapLevel level, World& world);

    // Keeps references to the world and the player, which the caller keeps alive longer than the
    // view (the in-game view holds both).
    MapView(World& world, Player& player, IEquipment::MapLevel level, MapTool*& tool, PlacePin onPlacePin,
        std::vector<Player::MapPin>& pins);
    ~MapView() override;

    // Recentre on the player every frame (the corner map).
    MapView* withPlayerTracking()
    {
        trackPlayer = true;
        return this;
    }

    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override { return { 64, 64 }; }
    void onMouseMoved(glm::ivec2 position) override;
    void onMouseUp(uint8_t button) override;
    void onMouseDown(uint8_t button) override;

    // The world column under the mouse.
    glm::ivec2 getHoveredMapPos() const;
    void openPopupAtCursor(glm::ivec2 offset, Widget* content);
    void placePin(const std::string& name, glm::ivec2 column);
    // The pins the player has, as the view shows them.
    size_t getPinCount() const { return pins.size(); }

    const std::vector<MapChunkHandle>& getColumns() const { return columns; }
    glm::ivec3 getLoadedMin() const { return loadedMin; }
    glm::ivec3 getLoadedMax() const { return loadedMax; }
    // Makes every column handle of the loaded box again, for the levels zMin to zMax - 1.
    void reloadChunks(int32_t zMin, int32_t zMax);

    // x: the world x of the left column; y: the world y the mouse mapping puts in the bottom
    // row; z: the lowest level shown. The map tools pan by moving it.
    glm::ivec3 origin { 0 };

private:
    void drawLandMark(IGuiPainter& painter, const Material& image, glm::ivec2 p, const std::string& name);

    World& world;
    const glm::dvec3* playerPos;
    std::vector<MapChunkHandle> columns;
    glm::ivec3 loadedMin { 0 };
    glm::ivec3 loadedMax { 0 };
    const IEquipment::MapLevel level;
    MapTool*& tool;
    PlacePin onPlacePin;
    std::vector<Player::MapPin>& pins;
    bool trackPlayer = false;
    Player* player;
};

} // namespace quarrytide
