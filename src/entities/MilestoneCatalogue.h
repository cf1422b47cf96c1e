#pragma once
// The game's three milestones, in the order they are worked on: Stone Age, Carpentry and Bronze
// age. The ids of the milestones and achievements are kept in saved player progress, sent in
// player messages and named by triggers and recipes, so they never change.

#include "entities/Milestone.h"

namespace quarrytide {

class StoneAgeMilestone : public Milestone {
public:
    enum { CollectPebble = 0, CollectStick = 1, ConstructChisel = 2, CollectStone = 3 };
    static inline const std::string ID = "main:StoneAge";
    StoneAgeMilestone();
};

class CarpentryMilestone : public Milestone {
public:
    enum { ConstructBasicAxe = 0, CollectWood = 1, ConstructConstructionTable = 2 };
    static inline const std::string ID = "main:Carpentry";
    CarpentryMilestone();
};

class BronzeAgeMilestone : public Milestone {
public:
    enum { ConstructStonePickaxe = 0, ConstructStonePot = 1, MineTinOre = 2, MineCopperOre = 3 };
    static inline const std::string ID = "main:BronzeAge";
    BronzeAgeMilestone();
};

} // namespace quarrytide
