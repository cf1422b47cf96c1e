#pragma once
// The fluid kinds of this build, by id.
// One global instance, filled once at session start-up on the main thread and only read
// afterwards, from any thread and without a lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "blocks/Fluid.h"

namespace quarrytide {

class IArtLoader;

class FluidRegistry {
public:
    // Creates a T from the id and the remaining arguments and files it under the id, replacing
    // any fluid registered under that id before.
    template <typename T, typename... Args> T& registerFluid(const std::string& id, Args&&... args)
    {
        auto fluid = std::make_unique<T>(id, std::forward<Args>(args)...);
        T& registered = *fluid;
        fluids.insert_or_assign(id, std::move(fluid));
        return registered;
    }

    // The five fluids of the game.
    void registerAllFluids();

    // Null when no fluid has that id.
    Fluid* getFluidByName(const std::string& id) const;
    int32_t getTotalFluids() const;
    // In the table's own order.
    void forEachFluid(const std::function<void(Fluid*)>& function) const;

    // Appends one task per fluid, in the table's order, that has the loader load the fluid's
    // texture into its material; the loader must outlive the tasks.
    void addLoadingTasks(std::vector<std::function<void(std::atomic<uint32_t>&)>>& tasks, IArtLoader& loader) const;

private:
    std::unordered_map<std::string, std::unique_ptr<Fluid>> fluids;
};

extern FluidRegistry fluidRegistry;

} // namespace quarrytide
