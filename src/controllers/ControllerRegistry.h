#pragma once

namespace quarrytide {

// Machine and inventory panel controllers by registry name, with their factories.
// One global instance, filled once at session start-up.

class ControllerRegistry {
public:
    void registerAllControllers();
};

extern ControllerRegistry controllerRegistry;

}  // namespace quarrytide
