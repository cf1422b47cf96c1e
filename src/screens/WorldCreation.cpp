#include "screens/WorldCreation.h"

#include "screens/WorldListScanner.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "render/IGuiPainter.h"
#include "screens/BackButton.h"
#include "screens/LocalWorlds.h"
#include "screens/MessageDisplay.h"
#include "screens/WorldOpening.h"
#include "screens/WorldTypeForms.h"
#include "storage/AtomicDataStore.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/EnumSelector.h"
#include "ui/Form.h"
#include "ui/Layout.h"
#include "ui/SettingWidgets.h"
#include "ui/TabList.h"
#include "ui/TextField.h"
#include "ui/Toggles.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace {
Widget* creationPageWidth() { return makeSpacer({ 150, 0 }); }
// The lines under the pages kept for a refusal that stands on the page not shown.
constexpr int hiddenRefusalLines = 2;
} // namespace

WorldCreation::WorldCreation()
    : avatar(pickRandom(std::vector<WorldAvatar>(worldAvatarList.begin(), worldAvatarList.end())))
{
    static std::vector<EnumSelector<std::string>::Option> worldTypeOptions;
    if (worldTypeOptions.empty())
        worldTypeRegistry.forEachWorldType([](const std::string& id, const WorldType& type) {
            worldTypeOptions.push_back({ id, type.getName() });
        });

    const auto createAction = [this] { create(); };
    auto* const nameField = new TextField(worldName, createAction);
    auto* const basic = new Column(creationPageWidth(),
        new FormField(
            "World name:", worldName, nameField, [this] { return getWorldNameError(worldName); }, worldNameErrorLines),
        new FormField("Cheats:", cheats, new Row(new Switch(cheats))),
        new FormField("World avatar:", avatar, new WorldAvatarPicker(avatar)));
    auto* const advanced = new Column(creationPageWidth(),
        new FormField("World type:", worldTypeID, new EnumSelector<std::string>(worldTypeID, worldTypeOptions)),
        Layout::WithProportion<1> {},
        new Builder<std::string>(worldTypeID, [this, createAction](const std::string& id) -> Widget* {
            creationForm = worldTypeRegistry.getByID(id) ? makeCreationForm(id, createAction) : nullptr;
            if (creationForm)
                return creationForm;
            return makeSpacer();
        }));
    tabs = new TabList(new TabList::Page(Material::worldBasics, "Basic", basic),
        new TabList::Page(Material::worldAdvanced, "Advanced", advanced));
    // The reason Create is greyed is read on the page shown: one that stands on the other page is
    // said under the pages, in lines kept for it so that it moves nothing as it comes and goes.
    auto* const hiddenRefusal = new Builder<std::string>([this] { return getHiddenRefusal(); },
        [](const std::string& text) -> Widget* {
            return (new Label(text, Color::error, Label::Wrap::AtSpaces))->withWidth(0)->withLines(hiddenRefusalLines);
        });
    auto* const createButton = (new Button("Create", createAction))->withIcon(Material::create)->enabledIf([this] {
        return isAcceptable();
    });
    setWidget(new Center(new Form("Create world", new Column(tabs, hiddenRefusal), Layout::WithProportion<1> {},
        createButton, Layout::WithProportion<1> {}, new BackButton("Cancel"))));
    nameField->focus();
}

WorldCreation::~WorldCreation() { setWidget(nullptr); }

bool WorldCreation::isAcceptable()
{
    return getWorldNameError(worldName).empty() && creationForm && creationForm->isAcceptable();
}

std::string WorldCreation::getHiddenRefusal()
{
    const std::string& shown = tabs ? tabs->getCurrentPage().title : std::string();
    if (shown != "Basic")
        if (const std::string name = getWorldNameError(worldName); !name.empty())
            return "Basic: " + name;
    if (shown != "Advanced" && creationForm)
        if (const std::string refusal = creationForm->getRefusal(); !refusal.empty())
            return "Advanced: " + refusal;
    return "";
}

void WorldCreation::create()
{
    if (!isAcceptable())
        return;
    // The list below this screen may be reading the folder: none of its reads may hold the new file.
    WorldListScanner::stopAllReading();
    const std::string path = getLocalWorldPath(worldName);
    std::error_code folderError;
    std::filesystem::create_directories(worldsFolder, folderError);
    if (folderError) {
        Display::setCurrent<MessageDisplay>(
            formatString("Failed to create the worlds folder: $+", folderError.message()));
        return;
    }
    errno = 0;
    if (!AtomicDataStore::create(path)) {
        const int error = errno;
        // The file is exclusive to this call unless it was there before: a half-written one goes.
        if (error != EEXIST)
            std::filesystem::remove(path, folderError);
        Display::setCurrent<MessageDisplay>(formatString("Failed to create the world file: $+",
            error != 0 ? std::error_code(error, std::generic_category()).message() : "Unknown error"));
        return;
    }
    WorldIndex index = WorldIndex::create(cheats, avatar);
    if (const std::shared_ptr<WorldTypeSettings> settings = creationForm->makeSettings())
        index.setSettings(worldTypeID, *settings);
    {
        AtomicDataStore store;
        if (const Result<void> opened = store.open(path, true); !opened) {
            Display::setCurrent<MessageDisplay>(
                formatString("Failed to open the world file after creation: $+", opened.error()));
            return;
        }
        std::vector<uint8_t> bytes;
        index.serialize(bytes);
        // The store was made here and holds nothing else, so a failed commit leaves nothing
        // worth keeping.
        if (const Result<void> committed = store.update({ { "windex.dat", bytes } }, 0); !committed) {
            std::filesystem::remove(path, folderError);
            Display::setCurrent<MessageDisplay>(formatString("Failed to create the world file: $+", committed.error()));
            return;
        }
    }
    // The opening screen takes the form's place, and the world's view then takes the screen's.
    WorldOpening::open(path, WorldOpening::Place::InsteadOfCurrent,
        [](std::shared_ptr<SinglePlayerWorld> world, bool) { LocalWorldView::replaceCurrent(world); });
}

} // namespace quarrytide
