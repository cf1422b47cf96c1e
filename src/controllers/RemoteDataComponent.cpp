#include "controllers/RemoteDataComponent.h"

#include <utility>

#include "world/World.h"

namespace quarrytide {

namespace {
// The edits act only on a machine the player may work (Controller::getBoundMachine): on the side
// that owns the world, attached and in reach. A peer that sends them the other way edits nothing.
bool hasMachine(Controller* owner) { return owner->getBoundMachine() != nullptr; }
} // namespace

RemoteDataComponent::RemoteDataComponent(Controller* owner, ComponentGetter getter)
    : getComponent(std::move(getter))
    , addInputRule(owner, "main:RemoteDataComponent:addInputRule",
          [this, owner](InputRule rule) -> uint32_t {
              if (hasMachine(owner))
                  getComponent().addInputRule(std::move(rule));
              return 0;
          })
    , removeInputRule(owner, "main:RemoteDataComponent:removeInputRule",
          [this, owner](uint32_t index) -> uint32_t {
              if (hasMachine(owner))
                  getComponent().removeInputRule(index);
              return 0;
          })
    , setInputRuleChannel(owner, "main:RemoteDataComponent:setInputRuleChannel",
          [this, owner](uint32_t index, DataLink::Channel channel) -> uint32_t {
              if (hasMachine(owner))
                  getComponent().setInputRuleChannel(index, channel);
              return 0;
          })
    , setInputRuleDestState(owner, "main:RemoteDataComponent:setInputRuleDestState",
          [this, owner](uint32_t index, bool state) -> uint32_t {
              if (hasMachine(owner))
                  getComponent().setInputRuleDestState(index, state);
              return 0;
          })
    , setInputRuleVerb(owner, "main:RemoteDataComponent:setInputRuleVerb",
          [this, owner](uint32_t index, std::string verb) -> uint32_t {
              if (hasMachine(owner))
                  getComponent().setInputRuleVerb(index, std::move(verb));
              return 0;
          })
{
}

} // namespace quarrytide
