#pragma once
// The part of a controller through which a panel edits its machine's data input rules. Its five
// commands run on the side that owns the world, on the bound machine's data cable component;
// the owning controller mirrors the rules back with its own state push. An index names a rule in
// the component's list as it stands when the command runs; one at or past the end changes
// nothing, and every command answers 0.

#include <cstdint>
#include <functional>
#include <string>

#include "controllers/Controller.h"
#include "machines/components/DataCableComponent.h"

namespace quarrytide {

class RemoteDataComponent {
public:
    using InputRule = DataCableComponent::InputRule;
    using ComponentGetter = std::function<DataCableComponent&()>;

    // Registers the five commands on the owner, which keeps this component for its whole life.
    // The getter is called only when a command runs.
    RemoteDataComponent(Controller* owner, ComponentGetter getComponent);

private:
    ComponentGetter getComponent;

public:
    Controller::Command<uint32_t, InputRule> addInputRule;
    Controller::Command<uint32_t, uint32_t> removeInputRule;
    Controller::Command<uint32_t, uint32_t, DataLink::Channel> setInputRuleChannel;
    Controller::Command<uint32_t, uint32_t, bool> setInputRuleDestState;
    Controller::Command<uint32_t, uint32_t, std::string> setInputRuleVerb;
};

} // namespace quarrytide
