#pragma once
// What entities, belts and items draw the 3D frame through while a frame drawer walks the
// world: models go to the drawer's model stage with their matrices, entity lights to its
// lighting stage, and items draw their 3D forms (meshed icons, block models) through the world
// display. The 2D half of the item painter draws nothing here: the frame has no GUI pass.
// One per frame drawer; main thread only.

#include "items/IItemPainter.h"
#include "world/IWorldPainter.h"

namespace quarrytide {

class FrameDrawer;
class WorldDisplay;

class WorldPainter : public IWorldPainter, public IItemPainter {
public:
    WorldPainter(WorldDisplay& display, FrameDrawer& drawer);

    Player& getViewer() override;
    bool inThirdPersonView() override;
    bool isBoxInView(const BoundingBox<double>& box) override;
    std::shared_ptr<Model> makeModel(const VoxelSprite& sprite) override;
    std::shared_ptr<Model> getBuiltInModel(const VoxelSprite& sprite) override;
    VoxelSprite makeTextSprite(const std::string& text) override;
    void drawModel(const Model& model, const glm::mat4& matrix) override;
    void drawModelInBox(const Model& model, const BoundingBox<double>& box) override;
    void addEntityLight(glm::uvec3 position, glm::vec3 colour, float variance) override;
    IItemPainter& getItemPainter() override { return *this; }
    void showSpriteInNode(uint32_t node, uint32_t sprite) override;

    void setColor(glm::vec4) override { }
    void drawMaterial(Material&, int, int) override { }
    void drawMaterial(Material&, int, int, int, int, int, int, int, int) override { }
    void drawRect(int, int, int, int) override { }
    int measureText(const std::string&) override { return 0; }
    void drawText(const std::string&, int, int) override { }
    void drawMeshedIcon(Material& material, glm::vec3 position) override;
    void drawMeshedIconFlat(Material& material, const glm::mat4& model) override;
    void drawBlockModel(Block& block, const glm::mat4& model) override;
    uint32_t getMilliseconds() override;

private:
    WorldDisplay& display;
    FrameDrawer& drawer;
};

} // namespace quarrytide
