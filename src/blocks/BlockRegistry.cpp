#include "blocks/BlockRegistry.h"

BlockRegistry blockRegistry;

void BlockRegistry::registerAllBlocks() { }
