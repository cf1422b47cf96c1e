/*
 * Supplies do-nothing hooks and an always-true readiness, so a component overrides just the ones
 * it has work for.
 */
#include "machines/MachineComponent.h"

namespace quarrytide {

MachineComponent::MachineComponent(Machine& machine)
    : machine(machine)
{
}

bool MachineComponent::isReady() { return true; }

void MachineComponent::onRemoving() { }

void MachineComponent::onPreUpdate() { }

void MachineComponent::onPostUpdate() { }

} // namespace quarrytide
