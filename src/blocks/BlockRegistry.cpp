#include "blocks/BlockRegistry.h"

#include "World/FluidRegistry.h"
#include "foundation/Log.h"

BlockRegistry blockRegistry;

void BlockRegistry::registerAllBlocks() { }

void BlockRegistry::addLoadingTasks(std::vector<std::function<void(std::atomic<uint32_t>&)>>& tasks)
{
    fluidRegistry.addLoadingTasks(tasks);
}

void BlockRegistry::loadBoxesOnServer() { Log::info("Loading block collision boxes..."); }
