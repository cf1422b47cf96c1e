#include "entities/MilestoneRegistry.h"

MilestoneRegistry milestoneRegistry;

void MilestoneRegistry::registerAllMilestones() { }
