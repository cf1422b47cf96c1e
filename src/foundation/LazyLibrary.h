#pragma once
// A shared library that only some sessions need, opened when one of its functions is first
// called rather than by the dynamic loader at every process start. SDL2 and OpenAL pull in some
// fifty libraries of their own (display servers, sound servers, codecs); mapping and binding
// those was most of the start of a command that opens no window, such as the developer tool.
//
// A library's functions are declared with QUARRYTIDE_LAZY_FUNCTION inside a namespace of their
// own, under the library's names and with the library's own types (taken from its headers), and
// called as that namespace's members: sdl::SDL_GetTicks(). Each is looked up once, on its first
// call, from any thread.

#include <mutex>
#include <string>

#include "foundation/Result.h"

namespace quarrytide {

class LazyLibrary {
public:
    // fileName is the library's versioned file name, as the dynamic loader finds it
    // ("libSDL2-2.0.so.0"); description names it in messages.
    constexpr LazyLibrary(const char* fileName, const char* description)
        : fileName(fileName)
        , description(description)
    {
    }
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Opens the library unless it is open already, or says why it cannot be opened. A session
    // that needs the library calls this at its start, so that a missing library is one clear
    // error rather than an end at some later call.
    Result<void> load();
    // The address of the named function. A library or function that cannot be found ends the
    // program with the loader's reason.
    void* function(const char* name);

private:
    const char* const fileName;
    const char* const description;
    std::mutex mutex;
    void* handle = nullptr;
};

template <LazyLibrary& library, typename Function> struct LazyFunction;

template <LazyLibrary& library, typename Return, typename... Arguments>
struct LazyFunction<library, Return (*)(Arguments...)> {
    template <const char* name> static Return call(Arguments... arguments)
    {
        static const auto function = reinterpret_cast<Return (*)(Arguments...)>(library.function(name));
        return function(arguments...);
    }
};

} // namespace quarrytide

// Declares, in the current namespace, a function named and typed as the library's function of that
// name (declared at global scope by the library's header), which calls it through library.
#define QUARRYTIDE_LAZY_FUNCTION(library, name)                                                                        \
    inline constexpr char name##Symbol[] = #name;                                                                      \
    inline constexpr auto name = &::quarrytide::LazyFunction<library, decltype(&::name)>::call<name##Symbol>;
