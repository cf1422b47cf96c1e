#pragma once
// The local world files the world screens manage, "worlds/<name>.quarrytide" below the working
// directory, and the file operations they need done without losing anything: a copy that never
// leaves a half-written world under the new name and can be stopped between its steps, a rename
// that never replaces a world that appeared after the name was checked, and a test for a world
// another program holds open. Also how those screens open a local world in the in-game view.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "foundation/TestHold.h"
#include "storage/FileIO.h"

namespace quarrytide {

class SinglePlayerWorld;

inline constexpr const char* worldsFolder = "worlds";
inline constexpr const char* worldFileSuffix = ".quarrytide";

// "worlds/<name>.quarrytide".
std::string getLocalWorldPath(const std::string& name);

// The lines a world name field keeps for its refusal (getWorldNameError) on a form 150 wide: every
// refusal but an unreadable folder's fits them, so the form holds still while a name is typed.
inline constexpr int worldNameErrorLines = 2;

// How far a world copy has come, and the flag that stops it: the copy runs on a thread of its
// own while the screen that started it reads the bytes and may set stop (a leave, a quit).
struct WorldCopyProgress {
    std::atomic<uint64_t> copiedBytes { 0 };
    // Known once the copy has looked at its source.
    std::atomic<uint64_t> totalBytes { 0 };
    std::atomic<bool> stop { false };
    // While it says so, the copy waits before each step; stop ends the wait. A test looks at
    // the program while a copy runs. No setting reaches it.
    TestHold hold;
};

// The most bytes a copy moves between two looks at its stop flag.
inline constexpr uint64_t worldCopyStepBytes = 8u << 20;

// A world copy under its temporary name ".copy-<id>.tmp" beside its destination, and the lock
// that tells every program that the copy is being made: ".copy-<id>.lock", created and locked
// before the copy and removed after it. A copy whose lock file is gone or held by no one was left
// by a program that ended during it (removeStaleWorldCopies). Going out of scope, it removes the
// copy that was not placed, then the lock file, and lets go of the lock.
class WorldCopyTemporary {
public:
    WorldCopyTemporary() = default;
    ~WorldCopyTemporary();
    WorldCopyTemporary(const WorldCopyTemporary&) = delete;
    WorldCopyTemporary& operator=(const WorldCopyTemporary&) = delete;

    // The copy's path; empty before a copy was made.
    const std::string& getPath() const { return path; }

private:
    friend std::error_code copyWorldToTemporary(
        const std::string&, const std::string&, WorldCopyProgress&, WorldCopyTemporary&);
    friend std::error_code placeWorldCopy(WorldCopyTemporary&, const std::string&);
    void discard();

    std::string path;
    std::string lockPath;
    FileIO lock;
};

// Copies a world file (or a folder with its contents) under a new temporary name in the folder
// of destination into temporary, holding its lock: in steps of at most worldCopyStepBytes, each
// counted in progress, and giving up between two steps once progress.stop is set
// (operation_canceled). An existing destination fails at once (file_exists); a source file that
// is not a regular file (a FIFO) is never read (invalid_argument). On any failure nothing of the
// copy is left and the error comes back.
std::error_code copyWorldToTemporary(const std::string& source, const std::string& destination,
    WorldCopyProgress& progress, WorldCopyTemporary& temporary);

// Gives a copy made by copyWorldToTemporary the destination's name without replacing anything
// there; the temporary name and its lock are gone afterwards, whether or not it failed.
std::error_code placeWorldCopy(WorldCopyTemporary& temporary, const std::string& destination);

// Whether a name in the worlds folder is that of a world copy's temporary (".copy-<id>.tmp") or
// its lock file (".copy-<id>.lock").
bool isWorldCopyTemporaryName(const std::string& fileName);

// Removes from the folder every world copy's temporary that no running program is making: its
// lock file missing or held by no one (a client killed during a clone). A lock file left without
// its copy goes too once it is an hour old and held by no one. Each removal is logged. The copy a
// clone in this or another program is making is kept. Once stop is set it gives up before the
// next copy; false then, true when it looked at every one.
bool removeStaleWorldCopies(const std::string& folder, const std::atomic<bool>& stop);

// Copies a world file (or a folder with its contents) to destination, which must not exist, on
// the calling thread: copyWorldToTemporary and then placeWorldCopy, so a half-written world never
// stands under the new name.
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
