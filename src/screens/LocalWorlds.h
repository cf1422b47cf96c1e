#pragma once
// The local world files the world screens manage, "worlds/<name>.quarrytide" below the working
// directory, and the file operations they need done without losing anything: a copy that never
// leaves a half-written world under the new name, a rename that never replaces a world that
// appeared after the name was checked, and a test for a world another program holds open.
// Also how those screens open a local world in the in-game view.

#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "view/WorldRenderSettings.h"

namespace quarrytide {

class SinglePlayerWorld;

inline constexpr const char* worldsFolder = "worlds";
inline constexpr const char* worldFileSuffix = ".quarrytide";

// "worlds/<name>.quarrytide".
std::string getLocalWorldPath(const std::string& name);

// Copies a world file (or a folder with its contents) to destination, which must not exist.
// The copy is made under a temporary name in the destination's folder and only then given the
// destination's name, without replacing anything there; on any failure the temporary copy is
// removed and the error comes back.
std::error_code copyWorldFile(const std::string& source, const std::string& destination);

// Renames from to to, failing with "file exists" instead of replacing a to that exists.
std::error_code renameWithoutReplacing(const std::string& from, const std::string& to);

// Whether the world file is locked by an open store, here or in another process. A file that
// cannot be opened is not locked.
bool isWorldFileLocked(const std::string& path);

// What the world screens hand to the in-game view of a local world: the render settings that
// the client installs (the defaults until it does), also giving the player its view distance.
struct LocalWorldView {
    static std::function<WorldRenderSettings()> renderSettings;

    // Pushes the in-game view of an opened world over the current screen, or replaces the
    // current screen with it.
    static void push(const std::shared_ptr<SinglePlayerWorld>& world);
    static void replaceCurrent(const std::shared_ptr<SinglePlayerWorld>& world);
};

} // namespace quarrytide
