#pragma once
// A named part of one machine (its electric, fluid or data connection, the chunks it watches,
// its belts). The machine owns its components under their tag names; a component takes part in
// the machine's readiness, tick, removal and file.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarrytide {

class Machine;

class MachineComponent {
public:
    explicit MachineComponent(Machine& machine);
    virtual ~MachineComponent() = default;
    MachineComponent(const MachineComponent&) = delete;
    MachineComponent& operator=(const MachineComponent&) = delete;

    // Appends the component's state to the machine file entry under its tag.
    virtual void serializeState(std::vector<uint8_t>& out) = 0;
    virtual void deserializeState(const uint8_t* data, size_t size) = 0;
    // Base: true.
    virtual bool isReady();
    // Called once when the machine leaves the world. Base: nothing.
    virtual void onRemoving();
    // Every tick before the machine's update. Base: nothing.
    virtual void onPreUpdate();
    // Every tick after the machine's update. Base: nothing.
    virtual void onPostUpdate();

    Machine& getMachine() const { return machine; }

protected:
    Machine& machine;
};

} // namespace quarrytide
