/*
 * Holds the single definition behind the header's extern declaration of the registry.
 */
#include "World/WorldComponentRegistry.h"

WorldComponentRegistry worldComponentRegistry;

void WorldComponentRegistry::registerAllComponents() { }
