/*
 * Draws a player's avatar, name tag, dig cracks, carried light and block selector through an
 * IWorldPainter. The draw method builds missing models first, because drawModel skips whatever has
 * no model yet. It then draws the avatar directly when the viewer sees himself in third person,
 * and otherwise leaves that to the world. Model matrices are relative to the viewer's eye, while
 * cracks and selector are fitted to the block's collision boxes.
 */
#include <cmath>

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

#include "blocks/Block.h"
#include "entities/Player.h"
#include "world/IWorldPainter.h"
#include "world/World.h"

namespace quarrytide {

// Converting to float before dividing keeps fractions: a size of 8 gives -0.5, where integer
// division would give 0.
glm::vec3 Player::nameTagOffsetFor(glm::ivec3 spriteSize) { return -glm::vec3(spriteSize) / 16.0f; }

// Gives the horizontal unit vector from player to viewer, ignoring height so the tag stays
// upright. A viewer 3 and 4 blocks away gets (0.6, 0.8); one straight above gets nothing, since no
// direction exists.
std::optional<glm::vec2> Player::nameTagFacing(glm::dvec3 viewerEye, glm::dvec3 playerEye)
{
    const glm::vec3 between(viewerEye - playerEye);
    const glm::vec2 horizontal(between.x, between.y);
    const float length = glm::length(horizontal);
    if (!(length > 0.0f) || !std::isfinite(length))
        return std::nullopt;
    return horizontal / length;
}

glm::uvec3 Player::carriedLightPosition(glm::dvec3 eye)
{
    // 8 * floor(e) + floor(frac(e) * 8) equals floor(e * 8) without the rounding of the product.
    const glm::dvec3 whole = glm::floor(eye);
    // For -0.3 the whole part is -1 and the eighths are 5, giving -8 + 5 = -3. The unsigned result
    // wraps negative values modulo 2^32.
    const glm::dvec3 eighths = glm::floor((eye - whole) * 8.0);
    return glm::uvec3(glm::ivec3(whole) * 8 + glm::ivec3(eighths));
}

namespace {
// The order matters: model number n is found at index n - 1.
const std::array<const VoxelSprite*, 7> crackSprites { &VoxelSprite::cracks1, &VoxelSprite::cracks2,
    &VoxelSprite::cracks3, &VoxelSprite::cracks4, &VoxelSprite::cracks5, &VoxelSprite::cracks6, &VoxelSprite::cracks7 };
} // namespace

void Player::draw(IWorldPainter& painter)
{
    // Both models are kept after the first draw, so a changed avatar or name shows only once the
    // cached model is cleared.
    if (!avatarModel)
        avatarModel = painter.makeModel(avatar.isSingularity() ? VoxelSprite::player : avatar);
    if (!nameTagModel && !name.empty()) {
        const VoxelSprite tag = painter.makeTextSprite(name);
        nameTagModel = painter.makeModel(tag);
        nameTagOffset = nameTagOffsetFor(tag.getSize());
    }
    if (painter.inThirdPersonView() && &painter.getViewer() == this)
        drawModel(painter, *this);
    else
        world.drawPlayerModel(painter, *this);
    world.drawBlockSelector(painter, *this);

    if (digActive) {
        const int stage = getCrackStage(digProgress, digRequired);
        Block* block = world.getBlockAt(digPosition);
        // The index is valid even at stage 0, which is why the stage can be tested afterwards.
        const std::shared_ptr<Model> cracks
            = painter.getBuiltInModel(*crackSprites[static_cast<size_t>(getCrackModelNumber(stage) - 1)]);
        if (block && stage >= 1 && cracks) {
            std::vector<BoundingBox<double>> boxes;
            block->getCollisionBoxes(world, digPosition, boxes);
            for (const BoundingBox<double>& box : boxes)
                painter.drawModelInBox(*cracks, box);
        }
    }

    const float intensity = world.getPlayerLightIntensity(*this);
    painter.addEntityLight(carriedLightPosition(getEyePos()), glm::vec3(intensity) + getGlowColor(), 0.0f);
}

void Player::drawModel(IWorldPainter& painter, Player& viewer)
{
    const glm::dvec3 viewerEye = viewer.getEyePos();
    // Subtracting in double precision before narrowing to float keeps nearby players steady at
    // large world coordinates.
    const glm::vec3 offset(position - viewerEye);
    if (avatarModel) {
        // Turns the model's +y to the horizontal look direction (sin yaw, cos yaw, 0).
        const float s = std::sin(yaw);
        const float c = std::cos(yaw);
        glm::mat4 turn(1.0f);
        // These are columns, as glm stores them: at a yaw of 90 degrees the second is (1, 0, 0),
        // so the model's +y points along world +x.
        turn[0] = glm::vec4(c, -s, 0.0f, 0.0f);
        turn[1] = glm::vec4(s, c, 0.0f, 0.0f);
        // The rightmost factor applies first: the half-block shift makes the model turn about its
        // middle instead of its corner.
        const glm::mat4 matrix = glm::translate(glm::mat4(1.0f), offset) * turn
            * glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, -0.5f, 0.0f));
        painter.drawModel(*avatarModel, matrix);
    }
    if (!nameTagModel)
        return;
    // When a player is his own viewer both eyes coincide, so his own tag is not drawn.
    const std::optional<glm::vec2> facing = nameTagFacing(viewerEye, getEyePos());
    if (!facing)
        return;
    glm::mat4 turn(1.0f);
    // Turns the tag's +y towards the viewer; the first column is the perpendicular that keeps this
    // a pure rotation.
    turn[0] = glm::vec4(facing->y, -facing->x, 0.0f, 0.0f);
    turn[1] = glm::vec4(facing->x, facing->y, 0.0f, 0.0f);
    const glm::mat4 matrix = glm::translate(glm::mat4(1.0f), offset + glm::vec3(0.0f, 0.0f, 3.0f)) * turn
        * glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)) * glm::translate(glm::mat4(1.0f), nameTagOffset);
    painter.drawModel(*nameTagModel, matrix);
}

void Player::drawBlockSelector(IWorldPainter& painter)
{
    // The reach must stay equal to digRange, or the selector would mark blocks that digging cannot
    // reach, or miss some that it can.
    const RayHit hit = world.castRay(getEyePos(), glm::dvec3(getForwardVector()), 8.0);
    if (!hit.hit)
        return;
    Block* block = world.getBlockAt(hit.blockPos);
    if (!block)
        return;
    // Uses the same canDig test that starts a dig.
    const std::shared_ptr<Model> selector = painter.getBuiltInModel(
        canDig(hit.blockPos) ? VoxelSprite::blockSelectorEnabled : VoxelSprite::blockSelectorDisabled);
    if (!selector)
        return;
    std::vector<BoundingBox<double>> boxes;
    block->getCollisionBoxes(world, hit.blockPos, boxes);
    for (const BoundingBox<double>& box : boxes)
        painter.drawModelInBox(*selector, box);
}

} // namespace quarrytide
