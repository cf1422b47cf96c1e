#pragma once
// Running shoes: worn, they add speed while the player sprints, one tick of their running time at
// a time, and stop working for good once it is spent. Each stack counts its ticks run (an int,
// 0 to the running time).

#include <string>

#include <glm/vec4.hpp>

#include "items/IEquipment.h"
#include "items/StatefulItem.h"

namespace quarrytide {

class Material;

class Shoes : public StatefulItem<int>, public IEquipment {
public:
    Shoes(std::string id, std::string displayName, Material& material, int runningTime, float acceleration);

    // A decoded count of ticks run stays within 0 and the running time.
    size_t deserializeState(const uint8_t* data, size_t length, ItemStack& stack) override;

    // The ticks of running left, never below 0.
    int getTicksLeft(ItemStack& stack);
    // The acceleration, counting one tick run, until the running time is spent; then 0.
    float generateAcceleration(ItemStack& stack) override;
    // High above half of the running time left, Medium above a fifth, Low otherwise.
    glm::vec4 getUsesColor(int ticksLeft) const;
    // The pixels of the 8-pixel wear bar that the ticks left fill.
    int getWearBarWidth(int ticksLeft) const;

    std::string getDisplayName(ItemStack& stack) override;
    // "Running left: " and the time left (60 ticks a second) in the wear colour.
    void getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip) override;

    // The icon, and under it the wear bar once the shoes have been run in.
    void draw(IItemPainter& painter, int x, int y, ItemStack& stack) override;
    void draw3D(IItemPainter& painter, glm::vec3 position, ItemStack& stack) override;
    void drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack& stack) override;

    int getRunningTime() const { return runningTime; }
    float getAcceleration() const { return acceleration; }

private:
    // The ticks run without creating a state: 0 for a stack that has none.
    int peekTicksRun(const ItemStack& stack) const;
    int ticksLeftAfter(int ticksRun) const;

    const std::string displayName;
    Material& material;
    const int runningTime;
    const float acceleration;
};

} // namespace quarrytide
