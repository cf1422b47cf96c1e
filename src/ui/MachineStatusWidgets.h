#pragma once
// Small widgets that machine panels place beside their slots: gauges bound by reference to values
// the panel's controller keeps (a fluid tank, stored charge, a thermometer, a fuel flame, a pot's
// heat symbol), plain pictures, and the row that hosts the player's open panel in the in-game
// view. The gauges read their values at every draw and take no input.

#include <memory>
#include <string>

#include "ui/Layout.h"
#include "ui/Pictures.h"
#include "ui/Widget.h"

namespace quarrytide {

class Animation;
class Material;
class Player;

// A tank: one pixel of height per 1000 ml, the fluid's texture rising from the bottom, and tick
// marks every 5000 ml. An empty or unknown fluid id shows only "amount/capacity ml".
class FluidLevelIndicator : public Widget {
public:
    FluidLevelIndicator(std::string& fluidName, int& amount, int capacity);
    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override { return { 10, capacity / 1000 + 1 }; }
    const std::string& getFluidName() const { return fluidName; }
    int getAmount() const { return amount; }

private:
    std::string& fluidName;
    int& amount;
    int capacity;
};

// Stored charge: a terminal on top, a case, the charge rising from the bottom and a glow inside.
class BatteryView : public Widget {
public:
    BatteryView(const int& energy, int capacity, int unitsPerPixel, int width);
    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override { return { width, capacity / unitsPerPixel }; }

private:
    const int& energy;
    int capacity;
    int unitsPerPixel;
    int width;
};

// A vertical bar of (height - 2) * t / max pixels from the bottom.
class Thermometer : public Widget {
public:
    Thermometer(int& temperature, int maxTemperature);
    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override { return { 7, 100 }; }

private:
    int& temperature;
    int maxTemperature;
};

// The burning fuel: the lit flame's bottom rows over the unlit one, by remaining / total.
template <typename T> class FlameStatusIndicator : public Widget {
public:
    FlameStatusIndicator(T& remaining, T& total);
    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override { return { 8, 12 }; }
    // The lit rows, 0 to 12.
    static int litRows(T remaining, T total);

private:
    T& remaining;
    T& total;
};

extern template class FlameStatusIndicator<unsigned int>;

// A pot's slots or gauge with its heat symbol (frame min(t / 1000, 3)) at their lower left, in a
// column of its own, so that the symbol never covers what the content shows.
class PotView : public Layout {
public:
    // The symbol's column: a 16-pixel symbol with 2 pixels on either side.
    static constexpr int symbolColumnWidth = 20;
    static constexpr int symbolSize = 16;

    PotView(unsigned int& temperature, Widget* content);
    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override;
    void layout() override;
    static int symbolFrame(unsigned int kelvin);

private:
    unsigned int& temperature;
};

// The panel of the player's connected controller, filling the row. Deleting the view disconnects
// the controller (which hands the cursor's stack back) and then deletes the panel.
class ControllerView : public Row {
public:
    explicit ControllerView(std::shared_ptr<Player> player);
    ~ControllerView() override;

private:
    std::shared_ptr<Player> player;
};

// The info symbol with a tool tip text.
class InfoIcon : public Widget {
public:
    explicit InfoIcon(std::string text);
    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override { return { 8, 8 }; }

private:
    std::string text;
};

class DownArrow : public Widget {
public:
    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override { return { 12, 14 }; }
};

} // namespace quarrytide
