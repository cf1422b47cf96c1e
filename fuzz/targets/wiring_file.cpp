// A grid node's wiring file (electric, fluid or data network; the first input byte picks which):
// the ports of the node's children and its own, with their connections. What a wiring reads it
// must write back as a file that reads to the same size.

#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "world/Wiring.h"

using namespace quarrytide;

namespace {
std::unique_ptr<Wiring> decodeWiring(uint8_t kind, const uint8_t* data, size_t size)
{
    switch (kind % 3) {
    case 0:
        return std::make_unique<ElectricWiring>(data, size);
    case 1:
        return std::make_unique<FluidWiring>(data, size);
    default:
        return std::make_unique<DataWiring>(data, size);
    }
}

Wiring::Port makePort(glm::ivec3 pos, Side side, std::vector<Wiring::Connection> connections)
{
    Wiring::Port port;
    port.pos = pos;
    port.side = side;
    port.connections = std::move(connections);
    return port;
}
} // namespace

std::vector<fuzz::Bytes> fuzz::seeds()
{
    Wiring::ChildPortMap childPorts;
    childPorts[0]
        = { makePort({ 1, 2, 3 }, Side::East, { { 1, 4 } }), makePort({ 5, 2, 3 }, Side::West, { { 0, 4 } }) };
    childPorts[4095] = { makePort({ -16, 0, 240 }, Side::Top, {}) };
    const Wiring::PortList ports { makePort({ 15, 15, 15 }, Side::North, { { 0, 1 }, { 7, UINT32_MAX } }) };
    std::vector<Bytes> seeds;
    for (uint8_t kind = 0; kind < 3; ++kind) {
        Bytes seed { kind };
        serializeInto(seed, childPorts, ports);
        seeds.push_back(seed);
    }
    // The child count, the first child's port count, and a side.
    appendDamaged(seeds, seeds[0], { 1 + 3, 1 + 4 + 2 + 3, 1 + 4 + 2 + 4 + 12 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::unique_ptr<Wiring> wiring = decodeWiring(data[0], data + 1, size - 1);
    fuzz::Bytes written;
    wiring->serializeState(written);
    const std::unique_ptr<Wiring> again = decodeWiring(data[0], written.data(), written.size());
    fuzz::Bytes rewritten;
    again->serializeState(rewritten);
    if (rewritten.size() != written.size())
        std::abort();
    return 0;
}
