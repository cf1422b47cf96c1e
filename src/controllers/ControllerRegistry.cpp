#include "controllers/ControllerRegistry.h"

ControllerRegistry controllerRegistry;

void ControllerRegistry::registerAllControllers() { }
