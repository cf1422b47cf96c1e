#include "controllers/ControllerRegistry.h"

namespace quarrytide {

ControllerRegistry controllerRegistry;

void ControllerRegistry::registerAllControllers() { }

}  // namespace quarrytide
