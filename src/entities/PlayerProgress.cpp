// The player's progress: which achievements of which milestones it has.

#include "entities/Player.h"

namespace quarrytide {

void Player::achieve(const std::string& milestoneId, int id)
{
    uint64_t& word = progress[milestoneId];
    const uint64_t bit = uint64_t(1) << id;
    if (word & bit)
        return;
    word |= bit;
}

}  // namespace quarrytide
