#pragma once
// The machine of the logic box: the data network's gate. It reads the four channels at its input
// face and drives four output channels at the opposite face, each the result of one small boolean
// operation on one or two input channels. The results for all 16 input states are kept in a table,
// so a tick costs one lookup; the table follows the inputs with one tick of delay.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "machines/IDataMachine.h"
#include "machines/Machine.h"

namespace quarrytide {

class MLogicBox : public Machine, public IDataMachine {
public:
    enum class Operator : uint8_t { AlwaysOff, AlwaysOn, Copy, Not, And, Or, Xor };
    static constexpr uint8_t maxOperator = 6;
    static constexpr size_t operationCount = 4;

    // The operation behind one output channel (its index in the list).
    struct Operation {
        DataLink::Channel leftInput = DataLink::Channel::Red;
        Operator logicOperator = Operator::AlwaysOff;
        DataLink::Channel rightInput = DataLink::Channel::Red;
        bool operator==(const Operation&) const = default;
    };
    using OperationList = std::array<Operation, operationCount>;

    MLogicBox(LocalWorld& world, glm::ivec3 pos);

    // The four operations, three bytes each (left, operator, right): 12 bytes.
    void serializeState(std::vector<uint8_t>& out) override;
    // An operation with fewer than three bytes left reads as the new box's {0, off, 0}; stored
    // channels and operators are kept as they are, however large.
    void deserializeState(const uint8_t* data, size_t size) override;

    // The input face is the meta byte, the output face its opposite.
    Side getDataInputSide() override;
    Side getDataOutputSide() override;
    // The table's entry for the inputs the data cable component read last tick.
    DataLink::ChannelSet getActiveChannels() override;

    // The panel's edits. Each refuses (false, nothing changed) an index above 3 and a channel
    // above 3 or an operator above 6: the values come from clients, and a channel is a bit index
    // into a four-bit set. A change takes effect at the next tick.
    bool setLeftInput(size_t index, DataLink::Channel channel);
    bool setRightInput(size_t index, DataLink::Channel channel);
    bool setOperator(size_t index, Operator logicOperator);

    const OperationList& getOperations() const { return channelOps; }
    bool isChannelOpListSame(const OperationList& other) const { return channelOps == other; }

    // One operation on its operands; an unknown operator gives false and a warning.
    bool computeOutput(bool left, Operator logicOperator, bool right) const;
    // The four outputs (bit k from operation k) for one four-bit input state.
    uint8_t computeCombinedOutput(uint8_t inputs) const;

private:
    void updateLookupTable();
    static bool isValidChannel(DataLink::Channel channel);

    OperationList channelOps {};
    // Entry s (the outputs for input state s) in byte s / 2: the low nibble for even s.
    std::array<uint8_t, 8> lookupTable {};
};

} // namespace quarrytide
