#pragma once
// The part of a machine that joins it to the data cable network: every tick it registers the
// machine's data input and output faces as ports of the data wiring, publishes the channels the
// machine drives, and reads the channels present at its input face.

#include <cstdint>
#include <vector>

#include "world/DataLink.h"
#include "foundation/Side.h"
#include "machines/MachineComponent.h"

namespace quarrytide {

class IDataMachine;

class DataCableComponent : public MachineComponent {
public:
    static constexpr const char* tagName = "main:dataCableComponent";

    // The machine must offer IDataMachine.
    explicit DataCableComponent(Machine& machine);

    // One byte with the last inputs in the high and the outputs in the low four bits, the mask of
    // registered faces, then the input rules (a count; this build keeps none).
    void serializeState(std::vector<uint8_t>& out) override;
    void deserializeState(const uint8_t* data, size_t size) override;
    void onRemoving() override;
    // Registers exactly the input and output faces, publishes the machine's channels, and reads
    // the inputs: the link's channels at the input face, plus the machine's own when its input
    // and output share a face.
    void onPreUpdate() override;

    DataLink::ChannelSet getOutputs() const { return outputs; }
    DataLink::ChannelSet getLastKnownInputs() const { return lastKnownInputs; }
    Side getInputSide();
    Side getOutputSide();
    uint8_t getConnectedSides() const { return connectedSides; }

private:
    DataLink::ChannelSet lastKnownInputs;
    DataLink::ChannelSet outputs;
    uint8_t connectedSides = 0;
    IDataMachine& dataMachine;
};

}  // namespace quarrytide
