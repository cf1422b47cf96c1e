#include "blocks/BlockRegistry.h"

#include "foundation/Log.h"

BlockRegistry blockRegistry;

void BlockRegistry::registerAllBlocks() { }

void BlockRegistry::loadBoxesOnServer() { Log::info("Loading block collision boxes..."); }
