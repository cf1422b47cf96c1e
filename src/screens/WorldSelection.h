#pragma once
// The screen of the local worlds: every world file in "worlds" with its avatar, name, world type
// and state. The files are read on a thread of their own, at first and then about once a second
// while the screen is on top, and only those that changed (WorldListScanner). A row opens its
// world on activation; its context menu renames the world in place, clones it or moves it to the trash;
// the buttons below the list make a new world, clone or trash the selected one, or go back.
// A world's name is its file name without ".quarrytide": a rename moves the file and nothing
// else. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screens/WidgetDisplay.h"

namespace quarrytide {

class TextField;
class WorldIndex;
class WorldListScanner;

class WorldSelection : public WidgetDisplay {
public:
    struct WorldListEntry {
        std::string name;
        // Set whenever "windex.dat" was read, even when it failed to decode; empty when the file
        // did not open or holds no index.
        std::shared_ptr<WorldIndex> index;
        // Why the world could not be read; empty when it was read without trouble.
        std::string error;

        // Entries are the same world when their names are equal.
        bool operator==(const WorldListEntry& other) const { return name == other.name; }
        // The entry's row: its avatar (the alert icon without an index), its name (or the rename
        // field while this world is being renamed) and below it its type or its error.
        Widget* makeWidget(WorldSelection& selection) const;
    };

    WorldSelection();
    ~WorldSelection() override;

    // Asks for the "worlds" folder to be looked at again now. The entries follow once the look
    // has read them, sorted by name as bytes; a selection whose world is gone is then cleared.
    void refresh();
    // Takes the entries of a look that found a change, ends a rename whose field lost the focus,
    // and asks for a look once the last was asked for over a second ago.
    void update() override;
    // Whether a look at the folder is asked for or running, or its entries are not taken yet.
    bool isScanning() const;

    // Opens the entry's world in the in-game view over this screen, or shows why it failed.
    void openWorld(const WorldListEntry& entry);
    // Opens the clone screen for an entry that was read without trouble, else shows its error.
    void cloneWorld(const WorldListEntry& entry);
    void trashWorld(const WorldListEntry& entry);
    // Shows the rename field in the world's row, holding its name, all selected.
    void startRename(const std::string& name);
    // Return in the rename field. A name that cannot be used or a file that cannot be moved
    // keeps the field open with the reason under it.
    void submitRename();

    const std::vector<WorldListEntry>& getEntries() const { return entries; }
    const WorldListEntry& getSelected() const { return selected; }
    const std::string& getRenamingWorld() const { return renamingWorld; }
    TextField* getRenameField() const { return renameField; }
    // Why the last submitted name was not taken, while the field still holds that name.
    std::string getRenameError() const;

private:
    class RenameField;
    Widget* makeRowMenu(const WorldListEntry& entry);
    void endRename();
    // Shows the entries of a look; the selection follows the fresh entry of its world.
    void takeEntries(std::vector<WorldListEntry> fresh);

    std::unique_ptr<WorldListScanner> scanner;
    std::vector<WorldListEntry> entries;
    WorldListEntry selected;
    uint32_t lastRefreshTicks = 0;
    std::string renamingWorld;
    std::string newWorldName;
    // Owned by the widget tree; cleared when the field goes away.
    TextField* renameField = nullptr;
    // The rename field was made and has gone again without a new one in its place.
    bool renameFieldGone = false;
    // Why the name in renameErrorName was refused; shown while the field holds that name.
    std::string renameError;
    std::string renameErrorName;
};

} // namespace quarrytide
