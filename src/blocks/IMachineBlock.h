#pragma once
// The second base of the block kinds that stand for machines. The world asks a kind for this
// interface (a dynamic cast from Block) to learn whether it is a machine kind, and asks it to
// create the machine of a cell. MachineBlockMixin<M> implements it for the machine class M.

#include <memory>

#include <glm/vec3.hpp>

namespace quarrytide {

class LocalWorld;
class Machine;

class IMachineBlock {
public:
    virtual ~IMachineBlock() = default;

    virtual std::shared_ptr<Machine> initMachine(LocalWorld& world, glm::ivec3 pos) = 0;
};

template <typename M> class MachineBlockMixin : public IMachineBlock {
public:
    std::shared_ptr<Machine> initMachine(LocalWorld& world, glm::ivec3 pos) override
    {
        return std::make_shared<M>(world, pos);
    }
};

} // namespace quarrytide
