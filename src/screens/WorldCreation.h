#pragma once
// The screen that makes a new local world: a name, cheats, an avatar, and on a second page the
// world type with the type's own settings form. "Create" (also Return in the name field or in
// the type's form) writes "worlds/<name>.quarrytide" holding only the world's index, then opens
// the world in the in-game view in this screen's place; a failure replaces it with a message.

#include <random>
#include <string>
#include <vector>

#include "screens/WidgetDisplay.h"
#include "world/WorldIndex.h"

namespace quarrytide {

class TabList;
class WorldTypeCreationForm;

// A uniformly chosen element of a non-empty vector, from a Mersenne Twister seeded with one value
// of the system's random device.
template <typename T> const T& pickRandom(const std::vector<T>& values)
{
    std::random_device device("default");
    std::mt19937 generator(device());
    std::uniform_int_distribution<size_t> distribution(0, values.size() - 1);
    return values[distribution(generator)];
}

class WorldCreation : public WidgetDisplay {
public:
    WorldCreation();
    ~WorldCreation() override;

    // The name is free and valid and the type's form is built and acceptable.
    bool isAcceptable();
    // Why Create is greyed, when the reason stands on the page not shown: "Advanced: " and the
    // type form's refusal on the Basic page, "Basic: " and the name's on the Advanced page. The
    // line under the pages shows it; empty when the page shown says it itself or nothing refuses.
    std::string getHiddenRefusal();
    // Writes the world and opens it; nothing while the screen is not acceptable.
    void create();

    WorldTypeCreationForm* getCreationForm() const { return creationForm; }
    WorldAvatar getAvatar() const { return avatar; }

private:
    std::string worldName;
    std::string worldTypeID = "main:survival";
    // Owned by the widget tree.
    TabList* tabs = nullptr;
    // Owned by the widget tree; follows the chosen type.
    WorldTypeCreationForm* creationForm = nullptr;
    bool cheats = false;
    WorldAvatar avatar;
};

} // namespace quarrytide
