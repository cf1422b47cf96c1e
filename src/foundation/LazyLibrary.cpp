#include "foundation/LazyLibrary.h"

#include <dlfcn.h>

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

Result<void> LazyLibrary::load()
{
    const std::lock_guard lock(mutex);
    if (handle)
        return {};
    // Bound at once, so that a library whose own dependencies are broken fails here, where the
    // caller reports it, and not at some later call.
    handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* const reason = dlerror();
        return Failure { formatString("$+ could not be loaded: $+", description, reason ? reason : fileName) };
    }
    return {};
}

void* LazyLibrary::function(const char* name)
{
    if (const Result<void> loaded = load(); !loaded)
        crash(loaded.error());
    dlerror();
    void* const address = dlsym(handle, name);
    if (!address) {
        const char* const reason = dlerror();
        crash(formatString("$+ has no function $+: $+", description, name, reason ? reason : fileName));
    }
    return address;
}

} // namespace quarrytide
