/*
 * Maps four input channels to output channels through configurable logic operations. The
 * operations are the stored state, and a lookup table derived from them holds the outputs for all
 * sixteen input combinations. getActiveChannels answers from the table, so whatever changes an
 * operation has to rebuild it with updateLookupTable, as loading and the three setters do.
 */
#include "machines/MLogicBox.h"

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "machines/MachineSides.h"
#include "machines/components/DataCableComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {

constexpr size_t logicOperationBytes = 3;

// The range check has to come before the shift, since a stored channel byte can be as high as 255.
bool logicInputBit(uint8_t inputs, DataLink::Channel channel)
{
    // A stored channel past the four real ones reads an input that is never on.
    const auto index = static_cast<uint8_t>(channel);
    return index <= DataCableComponent::maxChannel && ((inputs >> index) & 1) != 0;
}

} // namespace

MLogicBox::MLogicBox(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<DataCableComponent>();
}

void MLogicBox::serializeState(std::vector<uint8_t>& out)
{
    for (const Operation& operation : channelOps) {
        out.push_back(static_cast<uint8_t>(operation.leftInput));
        out.push_back(static_cast<uint8_t>(operation.logicOperator));
        out.push_back(static_cast<uint8_t>(operation.rightInput));
    }
}

// Operations that the data does not fully cover return to their defaults: the one at index 2 needs
// 9 bytes, so 7 are not enough for it. Bytes are taken unchecked, as computeOutput and
// logicInputBit give unknown values a result of false.
void MLogicBox::deserializeState(const uint8_t* data, size_t size)
{
    for (size_t index = 0; index < operationCount; ++index) {
        const size_t offset = index * logicOperationBytes;
        if (size < offset + logicOperationBytes) {
            channelOps[index] = {};
            continue;
        }
        channelOps[index] = { static_cast<DataLink::Channel>(data[offset]), static_cast<Operator>(data[offset + 1]),
            static_cast<DataLink::Channel>(data[offset + 2]) };
    }
    updateLookupTable();
}

Side MLogicBox::getDataInputSide() { return faceFromMeta(world, pos); }

Side MLogicBox::getDataOutputSide() { return getDataInputSide().opposite(); }

DataLink::ChannelSet MLogicBox::getActiveChannels()
{
    // Inputs 5 (bits 0 and 2) select entry 2 and, being odd, its high four bits.
    const uint8_t inputs = getComponent<DataCableComponent>().getLastKnownInputs().getBits() & 0xF;
    const uint8_t shift = (inputs & 1) ? 4 : 0;
    return DataLink::ChannelSet(static_cast<unsigned char>((lookupTable[inputs / 2] >> shift) & 0xF));
}

bool MLogicBox::setLeftInput(size_t index, DataLink::Channel channel)
{
    if (index >= operationCount || !isValidChannel(channel))
        return false;
    channelOps[index].leftInput = channel;
    updateLookupTable();
    return true;
}

bool MLogicBox::setRightInput(size_t index, DataLink::Channel channel)
{
    if (index >= operationCount || !isValidChannel(channel))
        return false;
    channelOps[index].rightInput = channel;
    updateLookupTable();
    return true;
}

bool MLogicBox::setOperator(size_t index, Operator logicOperator)
{
    if (index >= operationCount || static_cast<uint8_t>(logicOperator) > maxOperator)
        return false;
    channelOps[index].logicOperator = logicOperator;
    updateLookupTable();
    return true;
}

bool MLogicBox::computeOutput(bool left, Operator logicOperator, bool right) const
{
    // Copy and Not look at the right input alone.
    switch (logicOperator) {
    case Operator::AlwaysOff:
        return false;
    case Operator::AlwaysOn:
        return true;
    case Operator::Copy:
        return right;
    case Operator::Not:
        return !right;
    case Operator::And:
        return left && right;
    case Operator::Or:
        return left || right;
    case Operator::Xor:
        return left != right;
    }
    Log::warn(formatString("MLogicBox at $+: unrecognised operator ID '$+' (returning false as fallback)", pos,
        static_cast<int>(logicOperator)));
    return false;
}

// Bit n of the result belongs to the operation at index n: if just those at 0 and 2 are on, it is
// 5.
uint8_t MLogicBox::computeCombinedOutput(uint8_t inputs) const
{
    uint8_t outputs = 0;
    for (size_t index = 0; index < operationCount; ++index) {
        const Operation& operation = channelOps[index];
        if (computeOutput(logicInputBit(inputs, operation.leftInput), operation.logicOperator,
                logicInputBit(inputs, operation.rightInput)))
            outputs = static_cast<uint8_t>(outputs | (1 << index));
    }
    return outputs;
}

// An entry packs two results: entry 2 holds the one for inputs 4 in its low half and the one for
// inputs 5 in its high half, so results 1 and 6 are stored as 0x61. This needs results of at most
// four bits, or the even one would spill into the odd one.
void MLogicBox::updateLookupTable()
{
    for (uint8_t entry = 0; entry < lookupTable.size(); ++entry) {
        const uint8_t even = computeCombinedOutput(static_cast<uint8_t>(2 * entry));
        const uint8_t odd = computeCombinedOutput(static_cast<uint8_t>(2 * entry + 1));
        lookupTable[entry] = static_cast<uint8_t>((odd << 4) | even);
    }
}

bool MLogicBox::isValidChannel(DataLink::Channel channel) { return DataCableComponent::isValidChannel(channel); }

} // namespace quarrytide
