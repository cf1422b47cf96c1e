#pragma once
// What the world's objects draw the 3D frame through: entities, belts and the player's selector
// name models, matrices and lights, and the client's world display carries them out. Model
// matrices are relative to the viewer's eye, as everything drawn into the world is. The
// simulation never sees the GPU: a model is an opaque object the painter built and the caller
// keeps. A server never draws and never makes one.

#include <cstdint>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"

namespace quarrytide {

class IItemPainter;
class Model;
class Player;
class VoxelSprite;

class IWorldPainter {
public:
    virtual ~IWorldPainter() = default;

    // The player whose eye the frame is seen from.
    virtual Player& getViewer() = 0;
    virtual bool inThirdPersonView() = 0;
    // Whether any part of the box (world coordinates) may be seen this frame.
    virtual bool isBoxInView(const BoundingBox<double>& box) = 0;

    // A model of the sprite for the caller to keep; null where nothing can be drawn.
    virtual std::shared_ptr<Model> makeModel(const VoxelSprite& sprite) = 0;
    // The model of a built-in sprite (VoxelSprite::player, the selectors, the cracks, the rig's
    // parts); null until the loading screen built it.
    virtual std::shared_ptr<Model> getBuiltInModel(const VoxelSprite& sprite) = 0;
    // The sprite of a text in the generic font, white on opaque black.
    virtual VoxelSprite makeTextSprite(const std::string& text) = 0;

    // Draws the model with the matrix from its box in blocks (eight voxels to a block).
    virtual void drawModel(const Model& model, const glm::mat4& matrix) = 0;
    // Draws the model's unit cube stretched over the box (world coordinates) grown by 1e-4.
    virtual void drawModelInBox(const Model& model, const BoundingBox<double>& box) = 0;
    // A point light of this frame at a position in eighths of a block.
    virtual void addEntityLight(glm::uvec3 position, glm::vec3 colour, float variance) = 0;
    // Item stacks drawn into the world (dropped items, items on belts).
    virtual IItemPainter& getItemPainter() = 0;
    // Makes the voxel-tree node show the sprite: its eight children become those of the sprite's
    // node. The belts point their shared node at their animation frame.
    virtual void showSpriteInNode(uint32_t node, uint32_t sprite) = 0;
};

} // namespace quarrytide
