#pragma once
// The fluid kinds of this build, by id.
// One global instance, filled once at session start-up.

class FluidRegistry {
public:
    void registerAllFluids();
};

extern FluidRegistry fluidRegistry;
