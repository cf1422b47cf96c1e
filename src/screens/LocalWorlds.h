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

namespace quarrytide {

class SinglePlayerWorld;

inline constexpr const char* worldsFolder = "worlds";
inline constexpr const char* worldFileSuffix = ".quarrytide";

// "worlds/<name>.quarrytide".
std::string getLocalWorldPath(const std::string& name);

// The lines a world name field keeps for its refusal (getWorldNameError) on a form 150 wide: every
// refusal but an unreadable folder's fits them, so the form holds still while a name is typed.
inline constexpr int worldNameErrorLines = 2;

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

// How the world screens show an opened local world in the in-game view: over the current screen
// (selection) or in its place (creation). The client installs show once at start, to give the
// view its settings and the player its view distance; while it is empty the world gets a
// WorldDisplay with the default settings.
struct LocalWorldView {
    using Show = std::function<void(std::shared_ptr<SinglePlayerWorld> world, bool replaceCurrent)>;
    static Show show;

    static void push(const std::shared_ptr<SinglePlayerWorld>& world);
    static void replaceCurrent(const std::shared_ptr<SinglePlayerWorld>& world);
};

} // namespace quarrytide
