/*
 * Turns a material's pixels into a voxel model and draws it either upright and turning or flat in
 * a given plane. Both icon draws differ only in their matrix and meet in drawMeshedIconModel,
 * which builds a material's model on first use and takes it from a shared map afterwards. Boxes
 * take a separate path with a model the caller supplies.
 */
#include "view/MeshedIcons.h"

#include <glm/ext/matrix_transform.hpp>

#include "entities/Player.h"
#include "foundation/Material.h"
#include "sprites/Model.h"
#include "sprites/VoxelSpriteRenderer.h"
#include "view/FrameDrawer.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

std::unordered_map<const Material*, std::shared_ptr<Model>> WorldDisplay::materialModels;

VoxelSprite makeMeshedIconSprite(const Material& material)
{
    const int w = std::max(material.width(), 0);
    const int h = std::max(material.height(), 0);
    VoxelSprite sprite({ w, 1, h });
    const uint8_t* pixels = material.getPixels();
    if (!pixels)
        return sprite;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // Four bytes per pixel, row after row: in an 8 by 8 image, pixel (3, 2) starts at byte
            // (3 + 2 * 8) * 4 = 76 and fills voxel (4, 0, 5).
            const uint8_t* pixel = pixels + (static_cast<size_t>(i) + static_cast<size_t>(j) * w) * 4;
            sprite.at(w - 1 - i, 0, h - 1 - j) = RGBABytes { pixel[0], pixel[1], pixel[2], pixel[3] };
        }
    return sprite;
}

glm::mat4 meshedIconMatrix(glm::vec3 position, uint32_t milliseconds)
{
    const float angle = static_cast<float>(milliseconds) / 300.0f;
    // Applied right to left: the shift comes first, so the icon turns about its own middle, not
    // its corner.
    return glm::translate(glm::mat4(1.0f), position) * glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0, 0, 1))
        * glm::scale(glm::mat4(1.0f), glm::vec3(0.5f))
        * glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, -0.0625f, -0.5f));
}

glm::mat4 meshedIconFlatMatrix(const glm::mat4& matrix)
{
    // Each column is where one model axis lands: height runs down y and thickness along z, so
    // (0.5, 0.0625, 0.5) goes to (0, 0, 0.03125).
    glm::mat4 flat(0.0f);
    flat[0] = glm::vec4(0.5f, 0.0f, 0.0f, 0.0f);
    flat[1] = glm::vec4(0.0f, 0.0f, 0.5f, 0.0f);
    flat[2] = glm::vec4(0.0f, -0.5f, 0.0f, 0.0f);
    flat[3] = glm::vec4(-0.25f, 0.25f, 0.0f, 1.0f);
    return matrix * flat;
}

glm::mat4 modelInBoxMatrix(const BoundingBox<double>& box, glm::dvec3 eye)
{
    // The eye is subtracted in doubles, before narrowing to float, to keep precision far from the
    // origin.
    const glm::vec3 corner(box.min - glm::dvec3(1e-4) - eye);
    const glm::vec3 size(box.max - box.min + glm::dvec3(2e-4));
    return glm::scale(glm::translate(glm::mat4(1.0f), corner), size);
}

void WorldDisplay::drawMeshedIcon(GraphicsContext& context, Material& material, glm::vec3 position)
{
    drawMeshedIconModel(context, material, meshedIconMatrix(position, getFrameTime()));
}

void WorldDisplay::drawMeshedIconFlat(GraphicsContext& context, Material& material, const glm::mat4& matrix)
{
    drawMeshedIconModel(context, material, meshedIconFlatMatrix(matrix));
}

void WorldDisplay::drawMeshedIconModel(GraphicsContext& context, Material& material, const glm::mat4& matrix)
{
    FrameDrawer* drawer = getCurrentFrameDrawer();
    // Without the model layout (no loading screen ran) or pixels there is no model to build.
    if (!drawer || !modelDescriptorSetLayout || material.width() <= 0 || material.height() <= 0)
        return;
    // The lookup inserts a null entry for a new material, which the next step fills through the
    // reference.
    std::shared_ptr<Model>& model = materialModels[&material];
    if (!model)
        model = VoxelSpriteRenderer(context, makeMeshedIconSprite(material)).makeModel(drawer->getFrames());
    drawer->setModelMatrix(matrix);
    model->draw(context, *this);
}

void WorldDisplay::drawModelInBox(const Model& model, const BoundingBox<double>& box)
{
    FrameDrawer* drawer = getCurrentFrameDrawer();
    if (!drawer || !graphicsContext)
        return;
    drawer->setModelMatrix(modelInBoxMatrix(box, player->getEyePos()));
    model.draw(*graphicsContext, *this);
}

} // namespace quarrytide
