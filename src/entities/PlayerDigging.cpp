/*
 * Carries a dig from aim to harvest and answers the questions that surround it. Each
 * updateDiggingState call casts a ray from the eye, then starts, advances, finishes or stops the
 * dig, and sends the new state with sendDigUpdate. The held item supplies permission, power, sound
 * and harvest through getTool. The dig fields set here also drive updateDigSound and, through
 * getCrackStage and getCrackModelNumber, the choice of crack model.
 */
#include "blocks/Block.h"
#include "entities/Player.h"
#include "foundation/Sound.h"
#include "items/IEquipment.h"
#include "items/Item.h"
#include "world/IWorldObserver.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {
// How far the crosshair reaches a block to dig.
constexpr double digRange = 8.0;
// The crack models: one per eighth of the hardness from the first to the seventh.
constexpr int crackModelCount = 7;
} // namespace

Player::HandTool Player::handToolInstance;

bool Player::HandTool::canDig(ItemStack&, Block& block) { return block.canManuallyDig(); }

float Player::HandTool::getPowerAgainst(ItemStack&, Block&) { return 1.0f; }

Sound& Player::HandTool::getDigSoundFor(ItemStack&, Block&) { return Sound::NONE; }

void Player::HandTool::harvest(ItemStack&, LocalWorld& world, glm::ivec3 position) { world.breakBlock(position, true); }

ITool& Player::getTool()
{
    // The cast gives null for an empty hand as well as for an item that is no tool, so both fall
    // back to the shared hand tool and callers need no null check.
    if (auto* const tool = dynamic_cast<ITool*>(holdingStack().item))
        return *tool;
    return handToolInstance;
}

bool Player::canDig(glm::ivec3 position)
{
    // The world's own veto through canBreak exists only for a LocalWorld; in other worlds the
    // answer rests on the block and the tool alone.
    if (auto* const localWorld = dynamic_cast<LocalWorld*>(&world); localWorld && !localWorld->canBreak(position))
        return false;
    Block* const block = world.getBlockAt(position);
    if (!block)
        return false;
    return getTool().canDig(holdingStack(), *block);
}

void Player::updateDiggingState(LocalWorld& localWorld)
{
    // Sends only on the change from active to inactive, so idle calls produce no messages.
    const auto stopDigging = [this] {
        if (!digActive)
            return;
        digActive = 0;
        sendDigUpdate();
    };
    if (!(controlFlags & ControlFlag::dig)) {
        stopDigging();
        return;
    }
    const RayHit hit = localWorld.castRay(getEyePos(), glm::dvec3(getForwardVector()), digRange);
    if (!hit.hit) {
        stopDigging();
        return;
    }
    // Progress counts only while the ray stays on the same block; aiming at another one falls
    // through and starts again from zero.
    if (digActive && digPosition == hit.blockPos) {
        if (selectedSlot != sharedSlot)
            shareSelectedSlot();
        digProgress += digPower;
        if (digProgress >= digRequired) {
            // The sound has to be looked up before harvest, which can remove the block.
            if (Block* const block = localWorld.getBlockAt(hit.blockPos); block && block->getBreakingSound())
                localWorld.playSound(*block->getBreakingSound(), hit.blockPos, glm::vec3(0.0f));
            digActive = 0;
            getTool().harvest(holdingStack(), localWorld, hit.blockPos);
            // The tool receives the stack by mutable reference, so the slot is sent again after
            // the harvest.
            sendSlotUpdate(selectedSlot, holdingStack());
        }
        sendDigUpdate();
        return;
    }
    Block* const block = localWorld.getBlockAt(hit.blockPos);
    if (!block || !canDig(hit.blockPos)) {
        stopDigging();
        return;
    }
    digActive = 1;
    digPosition = hit.blockPos;
    // The starting call adds no power: with hardness 3 and the hand's power of 1, the block breaks
    // on the third call after this one.
    digProgress = 0.0f;
    digRequired = block->getHardness();
    digPower = getTool().getPowerAgainst(holdingStack(), *block);
    shareSelectedSlot();
    sendDigUpdate();
}

void Player::updateDigSound()
{
    if (!digActive) {
        if (digSound)
            digSound->setSound(Sound::NONE);
        return;
    }
    Block* const block = world.getBlockAt(digPosition);
    if (!block)
        return;
    Sound& sound
        = block->canManuallyDig() ? block->getManualDiggingSound() : getTool().getDigSoundFor(holdingStack(), *block);
    // The looping source is created on the first audible dig and then kept; later digs only move
    // it and change its sound.
    if (!digSound) {
        IWorldObserver* const observer = world.getObserver();
        if (sound.isNone() || !observer)
            return;
        digSound = observer->createLoopingSource();
        if (!digSound)
            return;
    }
    digSound->setPosition(glm::vec3(digPosition) + 0.5f);
    digSound->setSound(sound);
}

int Player::getCrackStage(float progress, float required)
{
    // Progress 3 of a required 4 gives 6.0, so stage 6.
    const float stage = progress / required * 8.0f;
    // A broken state (NaN or negative) shows no cracks; a zero hardness shows the last stage,
    // and neither reaches an undefined conversion.
    if (!(stage >= 0.0f))
        return 0;
    return stage >= 8.0f ? 8 : static_cast<int>(stage);
}

// Stage 0 also maps to the last model, which keeps the result within 1 to 7; callers must test the
// stage themselves before showing cracks.
int Player::getCrackModelNumber(int stage) { return stage >= 1 && stage < crackModelCount ? stage : crackModelCount; }

int Player::pullFluidFromEquipment(const std::string& fluid, int amount)
{
    int got = 0;
    // Slots are asked in order, each only for the remainder: if 10 is wanted and the first gives
    // 4, the next is asked for 6.
    for (int slot = firstEquipmentSlot; slot < numSlots && got < amount; ++slot) {
        ItemStack& stack = slots[static_cast<size_t>(slot)];
        if (auto* const equipment = dynamic_cast<IEquipment*>(stack.item))
            got += equipment->pullFluidForEquipment(stack, fluid, amount - got);
    }
    return got;
}

glm::vec3 Player::getGlowColor()
{
    glm::vec3 color(0.0f);
    for (int slot = 0; slot < numHotbarSlots; ++slot) {
        ItemStack& stack = slots[static_cast<size_t>(slot)];
        // Glow grows with the stack: five items of 0.1 red add 0.5. The sum is not clamped.
        if (stack.item && !stack.isEmpty())
            color += stack.item->getGlowColor(stack) * float(stack.count);
    }
    return color;
}

} // namespace quarrytide
