/*
 * Passes drawing requests from world objects on to one frame drawer and its display, keeping no
 * state beyond references to those two, so both must outlive the painter. Models with a matrix go
 * to the drawer, while boxed models and meshed icons go through the display. Callers get a model
 * from a sprite first and check it for null before drawing it, because drawing takes a reference.
 */
#include "view/WorldPainter.h"

#include "blocks/Block.h"
#include "entities/Player.h"
#include "entities/VoxelSprite.h"
#include "render/Font.h"
#include "render/Frustum.h"
#include "sprites/Model.h"
#include "sprites/VoxelSpriteRenderer.h"
#include "sprites/VoxelTree.h"
#include "view/ChunkWindow.h"
#include "view/FrameDrawer.h"
#include "view/LightingStage.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

WorldPainter::WorldPainter(WorldDisplay& display, FrameDrawer& drawer)
    : display(display)
    , drawer(drawer)
{
}

Player& WorldPainter::getViewer() { return *display.getPlayer(); }

bool WorldPainter::inThirdPersonView() { return display.inThirdPersonView(); }

bool WorldPainter::isBoxInView(const BoundingBox<double>& box) { return drawer.getFrustum().containsBox(box); }

std::shared_ptr<Model> WorldPainter::makeModel(const VoxelSprite& sprite)
{
    // Without the model layout (no loading screen ran) or voxels there is nothing to draw.
    if (!WorldDisplay::modelDescriptorSetLayout || sprite.isSingularity())
        return nullptr;
    return VoxelSpriteRenderer(drawer.getContext(), sprite).makeModel(drawer.getFrames());
}

// Matches by the sprite's address, not its voxels: an equal copy of a built-in sprite finds
// nothing and returns null. The result shares ownership with the built-in table's model.
std::shared_ptr<Model> WorldPainter::getBuiltInModel(const VoxelSprite& sprite)
{
    for (const Model::BuiltIn& builtIn : Model::builtInModels)
        if (builtIn.sprite == &sprite)
            return *builtIn.model;
    return nullptr;
}

VoxelSprite WorldPainter::makeTextSprite(const std::string& text)
{
    return VoxelSprite::fromText(Font::generic, text, RGBABytes { 0, 0, 0, 255 }, RGBABytes { 255, 255, 255, 255 });
}

void WorldPainter::drawModel(const Model& model, const glm::mat4& matrix)
{
    // The draw call takes no matrix, so it has to be set on the drawer first; otherwise the model
    // would be drawn with whichever matrix was set last.
    drawer.setModelMatrix(matrix);
    model.draw(drawer.getContext(), display);
}

void WorldPainter::drawModelInBox(const Model& model, const BoundingBox<double>& box)
{
    display.drawModelInBox(model, box);
}

void WorldPainter::addEntityLight(glm::uvec3 position, glm::vec3 colour, float variance)
{
    drawer.lightingStage->addEntityLight(LightingStage::LightSource(position, colour, variance));
}

void WorldPainter::showSpriteInNode(uint32_t node, uint32_t sprite)
{
    // Copies only the eight child entries, 0 to 7, of the sprite's top node and walks nothing
    // below them, so the cost doesn't grow with the sprite's detail. A child entry replaced later
    // in the sprite's top node doesn't reach this node until the next call.
    VoxelTree& tree = display.getChunkWindow().getVoxelTree();
    for (uint32_t k = 0; k < 8; ++k)
        tree.setChildNode(node, k, tree.getChildNode(sprite, k));
}

void WorldPainter::drawMeshedIcon(Material& material, glm::vec3 position)
{
    display.drawMeshedIcon(drawer.getContext(), material, position);
}

void WorldPainter::drawMeshedIconFlat(Material& material, const glm::mat4& model)
{
    display.drawMeshedIconFlat(drawer.getContext(), material, model);
}

void WorldPainter::drawBlockModel(Block& block, const glm::mat4& model)
{
    // A block without an item model draws nothing, and the drawer's matrix stays as it was.
    if (!block.itemModel)
        return;
    drawModel(*block.itemModel, model);
}

uint32_t WorldPainter::getMilliseconds() { return display.getFrameTime(); }

} // namespace quarrytide
