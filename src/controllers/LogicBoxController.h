#pragma once
// The logic box's panel: one row per output channel with the operator and the input channels of
// its operation. The side that owns the world pushes the four operations whenever the box's
// differ from the mirror; a client's edit changes its mirror at once and the box checks it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "controllers/MachineControllers.h"
#include "machines/MLogicBox.h"
#include "storage/Serialization.h"

namespace quarrytide {

class LogicBoxController : public MachineController {
public:
    using Operator = MLogicBox::Operator;
    // The answer of a setter without a box, or for a value the box refuses.
    static constexpr uint32_t notApplied = 1;

    explicit LogicBoxController(Player& player);

    // Binds the box at the connected position; another machine there is not bound.
    void onConnect(const uint8_t* arguments, size_t length) override;
    Widget* getWidget() override;
    // The close check; then, on the side that owns the world, one push when the box's
    // operations differ from the mirror.
    void update() override;

    // The row of output channel index: its icon, "=", the inputs its operator uses and the
    // operator.
    Widget* makeChannelRow(size_t index);

    std::shared_ptr<MLogicBox> box;
    MLogicBox::OperationList operations {};

    Command<uint32_t, MLogicBox::OperationList> updateLogicBoxState;
    Command<uint32_t, uint8_t, DataLink::Channel> setLeftInput;
    Command<uint32_t, uint8_t, DataLink::Channel> setRightInput;
    Command<uint32_t, uint8_t, Operator> setOperator;
};

// An operation is three bytes: the left channel, the operator, the right channel.
template <> struct SerialCodec<MLogicBox::Operation> {
    static void encode(std::vector<uint8_t>& out, const MLogicBox::Operation& operation)
    {
        serializeInto(out, operation.leftInput, operation.logicOperator, operation.rightInput);
    }
    static size_t decode(const uint8_t* data, size_t length, MLogicBox::Operation& operation)
    {
        return deserialize(data, length, operation.leftInput, operation.logicOperator, operation.rightInput);
    }
};

} // namespace quarrytide
