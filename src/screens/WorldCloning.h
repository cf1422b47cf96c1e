#pragma once
// The two confirmation screens of the world selection for one world. WorldCloning copies the
// world file under a new name and gives the copy a new world id, the chosen avatar and, if asked,
// cheats (never taking them away); the source stays untouched. WorldTrashing asks before moving
// the world file to the desktop trash. Both end with a message, or pop back to the selection.
//
// A world file may be large, so the clone runs on a background thread while the screen shows how
// far the copy has come ("Copying world... N%") over a "Cancel" button. The copy is made under a
// temporary name, given its new index there, and only then named: leaving the screen (Cancel, a
// quit) tells the copy to stop at its next step, and it removes what it wrote and ends alone, so
// no half copy ever stands as a world.

#include <memory>
#include <string>

#include "foundation/TestHold.h"
#include "screens/WidgetDisplay.h"
#include "world/WorldIndex.h"

namespace quarrytide {

class WorldCloning : public WidgetDisplay {
public:
    // index: the source's index as the world selection read it.
    WorldCloning(std::string name, const WorldIndex& index);
    // A clone still running is told to stop.
    ~WorldCloning() override;
    // A clone still running is told to stop: it removes its copy and ends before the program does.
    void onProgramEnd() override;

    // The check of the new name, with the answers of the world name check.
    std::string getWorldNameError() const;
    // Starts the clone: the copy, then the copy's index, then its name, on a background thread.
    // Once it has ended, the screen replaces itself with a message saying how it went. Nothing
    // while a clone runs.
    void doClone();
    bool isCloning() const { return job != nullptr; }
    // Shows the copy's progress once a clone has started, and the message once it has ended.
    void fastUpdate() override;

    // While it says so, a clone's copy waits before each of its steps; leaving the screen ends
    // the wait. A test looks at the program while a copy runs. No setting reaches it.
    static TestHold copyHold;

private:
    struct Job;

    Widget* makeProgressView();

    std::shared_ptr<Job> job;
    bool progressShown = false;
    std::string sourceName;
    std::string newName;
    WorldIndex index;
    bool cheats = false;
    WorldAvatar avatar;
};

class WorldTrashing : public WidgetDisplay {
public:
    explicit WorldTrashing(std::string name);
    ~WorldTrashing() override;

    // Moves the world to the trash and pops, or replaces this screen with the reason it failed.
    // A world that a program holds open stays where it is.
    void doTrash();

private:
    std::string worldName;
};

} // namespace quarrytide
