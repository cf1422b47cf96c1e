#pragma once
// The data network's tables of a machine panel. The input table shows one editable row per data
// input rule of the panel's controller and sends each edit to the machine through the remote data
// component: the row shows the new value at once, and the controller's next state push brings the
// machine's rules back. The rows are rebuilt only when the number of rules changes. The output
// table lists the events on which the machine signals, each with a channel picker. The channel
// choosers are a row of the four channel icons, and the same with "none" first.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "machines/components/DataCableComponent.h"
#include "ui/Containers.h"
#include "ui/EnumSelector.h"

namespace quarrytide {

class RemoteDataComponent;

// The icon of a channel.
const Material& channelIcon(DataLink::Channel channel);

class DataChannelSelector : public CompoundWidget {
public:
    DataChannelSelector(DataLink::Channel& channel, std::function<void()> onChange);
};

class DataChannelPicker : public CompoundWidget {
public:
    DataChannelPicker(std::optional<DataLink::Channel>& channel, std::function<void()> onChange);
};

class DataInputTable : public CompoundWidget {
public:
    using InputRule = DataCableComponent::InputRule;
    using VerbOption = EnumSelector<std::string>::Option;

    // The verb options must not be empty: a new rule takes the first.
    DataInputTable(std::vector<InputRule>& rules, RemoteDataComponent& remote, const std::vector<VerbOption>& verbs);

    // The row of the rule at index; its actions send that index.
    Widget* makeRuleRow(RemoteDataComponent& remote, std::vector<InputRule>& rules, unsigned long index);

private:
    std::vector<VerbOption> verbs;
};

class DataOutputTable : public CompoundWidget {
public:
    // One event the machine signals on: its label and the channel chosen for it, or none.
    class Entry : public CompoundWidget {
    public:
        Entry(Widget* label, std::optional<DataLink::Channel>& channel, std::function<void()> onChange);
    };

    DataOutputTable(Widget* first, Widget* second);
    DataOutputTable(Widget* first, std::initializer_list<Widget*> rest);
};

} // namespace quarrytide
