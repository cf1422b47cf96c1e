#pragma once
// Enters block and item kinds into the process's global registries once per process. A test
// program runs whole in one process and several tests need the same id, so a kind is entered
// only while its id is missing. A kind already registered under the id must be of the offered
// kind's class, or the program stops naming the id: no test silently runs against another test's
// kind. Tests that need different kinds (or one class with other values) use distinct ids.

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "TestItems.h"
#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "items/FuelRuleRegistry.h"
#include "items/ItemRegistry.h"
#include "items/MaceratorRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"
#include "world/WorldComponentRegistry.h"

namespace quarrytide {

namespace kindsOnce {

namespace detail {
// The registered kind as the offered kind's class; a kind of another class stops the program.
template <typename T, typename Kind> T& asSameClass(Kind& registered, const Kind& offered, const char* what)
{
    if (typeid(registered) != typeid(offered))
        crash(formatString("$+ '$+' is registered twice as kinds of different classes", what, offered.getId()));
    return static_cast<T&>(registered);
}
} // namespace detail

// Enters the block kind unless its name is registered already; answers the registered kind.
template <typename T> T& registerBlockOnce(std::unique_ptr<T> block)
{
    const std::string& name = block->getId();
    if (blockRegistry.isValidBlock(name))
        return detail::asSameClass<T, Block>(*blockRegistry.getBlockByName(name), *block, "Block");
    T& registered = *block;
    blockRegistry.registerBlock(std::move(block));
    return registered;
}

// T(name, arguments...), entered unless the name is registered already.
template <typename T, typename... Arguments> T& registerBlockOnce(const std::string& name, Arguments&&... arguments)
{
    return registerBlockOnce(std::make_unique<T>(name, std::forward<Arguments>(arguments)...));
}

// Enters the item kind unless its id is registered already; answers the registered kind.
template <typename T> T& registerItemOnce(std::unique_ptr<T> item)
{
    const std::string& id = item->getId();
    if (Item* const registered = itemRegistry.getItemByName(id))
        return detail::asSameClass<T, Item>(*registered, *item, "Item");
    T& registered = *item;
    itemRegistry.registerItem(std::move(item));
    return registered;
}

// T(id, arguments...), entered unless the id is registered already.
template <typename T, typename... Arguments> T& registerItemOnce(const std::string& id, Arguments&&... arguments)
{
    return registerItemOnce(std::make_unique<T>(id, std::forward<Arguments>(arguments)...));
}

// The plain item kind of the tests, named by its id and shown under the display name.
inline Item& registerTestItemOnce(const std::string& id, const std::string& displayName)
{
    return registerItemOnce(makeTestItem(id, displayName));
}
inline Item& registerTestItemOnce(const std::string& id) { return registerTestItemOnce(id, id); }

// The game's fluids, which many kinds name.
inline void registerFluidsOnce()
{
    if (!fluidRegistry.getFluidByName("main:water"))
        fluidRegistry.registerAllFluids();
}

// The electric, fluid and data wiring. A second registration would give every node each
// component twice, so everything registers them through here.
inline void registerWorldComponentsOnce()
{
    static const bool registered = (worldComponentRegistry.registerAllComponents(), true);
    (void)registered;
}

// The global fuel, smelting and macerator rules hold stacks of test item kinds; they let them go
// before the item registry destroys the kinds at exit, as a session does at its end (the order in
// which globals are destroyed is not otherwise fixed).
inline void releaseRuleStacksAtExit()
{
    static const bool registered = [] {
        std::atexit([] {
            maceratorRuleRegistry.shutdown();
            smeltingRuleRegistry.shutdown();
            fuelRuleRegistry.shutdown();
        });
        return true;
    }();
    (void)registered;
}

} // namespace kindsOnce

} // namespace quarrytide
