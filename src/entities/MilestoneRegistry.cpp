#include "entities/MilestoneRegistry.h"

namespace quarrytide {

MilestoneRegistry milestoneRegistry;

void MilestoneRegistry::registerAllMilestones() { }

}  // namespace quarrytide
