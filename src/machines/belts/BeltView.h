#pragma once
// A copy of one belt that a world keeps for showing it: for drawing its items, animating the
// belt and pushing entities that stand on it. A running view moves on its own clock between the
// copies the world makes of the belt, so a running belt needs no new copy until it changes.

#include <cstdint>

#include "machines/belts/Belt.h"

namespace quarrytide {

class BeltView {
public:
    // One tick: every 6th call moves the copy's clock one step, unless the front item waits at
    // the last eighth for the world to say whether it left.
    void advance();
    // Whether the view must take a fresh copy of the belt.
    bool needsUpdate(const Belt& other, bool otherRunning) const;

    // advance calls since the view was made; a fresh copy of the belt keeps it.
    uint64_t tickCounter = 0;
    Belt belt;
    // The driving machine paid for the belt in its last update: only running views advance
    // and push entities.
    bool running = false;
};

}  // namespace quarrytide
