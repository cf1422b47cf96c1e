/*
 * Holds the one pointer through which panels are created; it is not owned, so nothing here deletes
 * the factory.
 */
#include "entities/IPlayerController.h"

namespace quarrytide {

namespace {
IPlayerControllerFactory* playerControllerFactory = nullptr;
} // namespace

IPlayerControllerFactory* getPlayerControllerFactory() { return playerControllerFactory; }

void setPlayerControllerFactory(IPlayerControllerFactory* factory) { playerControllerFactory = factory; }

} // namespace quarrytide
