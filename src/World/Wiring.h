#pragma once
// The cable networks of a grid node's cube, one world component per kind: electric wires, fluid
// pipes and data cables. Every node of a local world carries one of each.

#include <cstddef>
#include <cstdint>
#include <string>

#include "World/WorldComponent.h"

class Wiring : public WorldComponent {
public:
    // Decodes the saved state; empty bytes give an empty network.
    Wiring(const uint8_t* data, size_t length);
};

class ElectricWiring : public Wiring {
public:
    using Wiring::Wiring;
    static const std::string compName;
    static uint64_t compIndex;
};

class FluidWiring : public Wiring {
public:
    using Wiring::Wiring;
    static const std::string compName;
    static uint64_t compIndex;
};

class DataWiring : public Wiring {
public:
    using Wiring::Wiring;
    static const std::string compName;
    static uint64_t compIndex;
};
