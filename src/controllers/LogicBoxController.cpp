/*
 * Shows a logic box's operations as rows of selectors and sends each edit to the box. The
 * selectors work directly on the mirror, operations, and their callbacks send the changed value
 * through a setter command, which asks the box first and writes the mirror only if the box took
 * it. On the side that owns the world, update() compares the box with the mirror and pushes the
 * whole list when they differ. onConnect() must have bound the box before that comparison can run.
 */
#include "controllers/LogicBoxController.h"

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Containers.h"
#include "ui/DataChannelTables.h"
#include "ui/EnumSelector.h"
#include "ui/Label.h"
#include "ui/Pictures.h"
#include "world/World.h"

namespace quarrytide {

LogicBoxController::LogicBoxController(Player& player)
    : MachineController(player)
    , updateLogicBoxState(this, "main:LogicBoxController:updateLogicBoxState",
          [this](MLogicBox::OperationList pushed) -> uint32_t {
              // Only the side that owns the world pushes; there the mirror is its own.
              if (!world.isLocal())
                  operations = pushed;
              return 0;
          })
    , setLeftInput(this, "main:LogicBoxController:setLeftInput",
          [this](uint8_t index, DataLink::Channel channel) -> uint32_t {
              MLogicBox* const bound = getBoundMachine<MLogicBox>();
              // The box refuses an index or a channel above 3; the mirror follows what it took.
              if (!bound || !bound->setLeftInput(index, channel))
                  return notApplied;
              // The subscript relies on the box's check above: an index of 4 has already been
              // answered with notApplied and never reaches the mirror.
              operations[index].leftInput = channel;
              return 0;
          })
    , setRightInput(this, "main:LogicBoxController:setRightInput",
          [this](uint8_t index, DataLink::Channel channel) -> uint32_t {
              MLogicBox* const bound = getBoundMachine<MLogicBox>();
              if (!bound || !bound->setRightInput(index, channel))
                  return notApplied;
              operations[index].rightInput = channel;
              return 0;
          })
    , setOperator(
          this, "main:LogicBoxController:setOperator", [this](uint8_t index, Operator logicOperator) -> uint32_t {
              MLogicBox* const bound = getBoundMachine<MLogicBox>();
              // The box refuses an operator above 6.
              if (!bound || !bound->setOperator(index, logicOperator))
                  return notApplied;
              // Box and mirror now hold the same operator, so this edit alone gives update() no
              // difference to push.
              operations[index].logicOperator = logicOperator;
              return 0;
          })
{
}

void LogicBoxController::onConnect(const uint8_t* arguments, size_t length)
{
    MachineController::onConnect(arguments, length);
    box = std::dynamic_pointer_cast<MLogicBox>(machine);
    // Clearing machine along with box keeps the panel from staying bound to a machine of another
    // kind.
    if (!box)
        machine = nullptr;
}

void LogicBoxController::update()
{
    Controller::update();
    // The null test has to stand before the comparison, which calls into the box.
    if (!world.isLocal() || !box || box->isChannelOpListSame(operations))
        return;
    operations = box->getOperations();
    updateLogicBoxState(operations);
}

Widget* LogicBoxController::makeChannelRow(size_t index)
{
    // The position in this array is the output channel's number, 0 for red to 3 for magenta, so
    // index must stay below 4.
    static const Material* const icons[]
        = { &Material::redChannel, &Material::greenChannel, &Material::blueChannel, &Material::magentaChannel };
    static const std::vector<EnumSelector<Operator>::Option> options { { Operator::AlwaysOff, "Always off" },
        { Operator::AlwaysOn, "Always on" }, { Operator::Copy, "Copy input:" }, { Operator::Not, "NOT" },
        { Operator::And, "AND" }, { Operator::Or, "OR" }, { Operator::Xor, "XOR" } };
    // This refers to an element of the member, not to a local copy, so the widgets and callbacks
    // that capture it still reach the mirror after this method returns. The controller has to
    // outlive them.
    MLogicBox::Operation& operation = operations[index];
    const auto i = static_cast<uint8_t>(index);
    // An input the operator does not use is a grey box in the selector's place.
    const auto input = [&operation](uint8_t above, DataLink::Channel& channel, std::function<void()> send) {
        // The test relies on the numeric order of Operator. With the limits passed below, 3 for
        // the left input and 1 for the right, values 0 and 1 show no input, 2 and 3 only the right
        // one, and 4 to 6 both. Renumbering the operators would show the wrong selectors.
        return new Builder<bool>([&operation, above] { return static_cast<uint8_t>(operation.logicOperator) > above; },
            [&channel, send](const bool& used) -> Widget* {
                // Only the selector is replaced: the channel keeps its value in the mirror and is
                // shown again when an operator uses it.
                if (!used)
                    return new Panel({ 48, 12 }, Color::disabled);
                return new DataChannelSelector(channel, send);
            });
    };
    // The operator stands between its inputs, so an operator with one input reads naturally with
    // that input on its right, as in "NOT" followed by a channel.
    return new Margin<2, 2, 2, 2>(new Row(new Center(new IconLabel(*icons[index])),
        new Center(new Label("=", IGuiPainter::opaqueWhite)),
        new Center(input(3, operation.leftInput, [this, i, &operation] { setLeftInput(i, operation.leftInput); })),
        makeSpacer({ 2, 0 }),
        new Center(new EnumSelector<Operator>(
            operation.logicOperator, options, [this, i, &operation] { setOperator(i, operation.logicOperator); })),
        makeSpacer({ 2, 0 }),
        new Center(input(1, operation.rightInput, [this, i, &operation] { setRightInput(i, operation.rightInput); }))));
}

Widget* LogicBoxController::getWidget()
{
    auto* const column = new Column(new Label("Logic Box", IGuiPainter::opaqueWhite), new HorizontalSeparator());
    // Rows are added in index order, so the row's place, its icon and the index its commands send
    // all agree.
    for (size_t index = 0; index < operations.size(); ++index)
        column->addChildren(makeChannelRow(index));
    return new Center(new Frame(column));
}

} // namespace quarrytide
