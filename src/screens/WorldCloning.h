#pragma once
// The two confirmation screens of the world selection for one world. WorldCloning copies the
// world file under a new name and gives the copy a new world id, the chosen avatar and, if asked,
// cheats (never taking them away); the source stays untouched. WorldTrashing asks before moving
// the world file to the desktop trash. Both end with a message, or pop back to the selection.

#include <string>

#include "screens/WidgetDisplay.h"
#include "world/WorldIndex.h"

namespace quarrytide {

class WorldCloning : public WidgetDisplay {
public:
    // index: the source's index as the world selection read it.
    WorldCloning(std::string name, const WorldIndex& index);
    ~WorldCloning() override;

    // The check of the new name, with the answers of the world name check.
    std::string getWorldNameError() const;
    // Copies the world and writes the copy's index; replaces this screen with a message saying
    // how it went.
    void doClone();

private:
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
