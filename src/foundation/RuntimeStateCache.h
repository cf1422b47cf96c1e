#pragma once
// Keeps the state objects of user-interface parts alive for the life of the process under a
// name, so that a panel built again finds the state its earlier self left. Main thread only.

#include <any>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/Log.h"

namespace quarrytide {

class RuntimeStateCache {
public:
    // The state stored under name, created value-initialised on first use. The empty name
    // gives a fresh object that is not stored. One name always holds one type.
    template <typename T> static std::shared_ptr<T> get(const std::string& name)
    {
        if (name.empty())
            return std::make_shared<T>();
        const auto found = cache.find(name);
        if (found == cache.end()) {
            auto state = std::make_shared<T>();
            cache.emplace(name, state);
            return state;
        }
        const auto* const state = std::any_cast<std::shared_ptr<T>>(&found->second);
        if (state == nullptr)
            crash("Sanity check failed: runtime state \"" + name + "\" was asked for as another type");
        return *state;
    }

private:
    // Entries are never removed; every value is a std::shared_ptr to its state type.
    static std::unordered_map<std::string, std::any> cache;
};

} // namespace quarrytide
