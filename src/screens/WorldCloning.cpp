#include "screens/WorldCloning.h"

#include <filesystem>

#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "render/IGuiPainter.h"
#include "screens/BackButton.h"
#include "screens/LocalWorlds.h"
#include "screens/MessageDisplay.h"
#include "screens/WorldListScanner.h"
#include "storage/AtomicDataStore.h"
#include "storage/Trash.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/Form.h"
#include "ui/Label.h"
#include "ui/Layout.h"
#include "ui/SettingWidgets.h"
#include "ui/TextField.h"
#include "ui/Toggles.h"

namespace quarrytide {

namespace {
constexpr int cloningFormWidth = 150;
} // namespace

WorldCloning::WorldCloning(std::string name, const WorldIndex& index)
    : sourceName(std::move(name))
    , index(index)
    , avatar(index.getAvatar())
{
    auto* const nameField = new TextField(newName, [this] {
        if (getWorldNameError().empty())
            doClone();
    });
    Widget* const cheatsEditor = index.areCheatsEnabled()
        ? static_cast<Widget*>(new Label("Already enabled.", Color::warning))
        : new Row(new Switch(cheats));
    // A name of any length is cut to the form's width; its tool tip holds it whole.
    auto* const body = new Column(makeSpacer({ cloningFormWidth, 0 }),
        new FormSection(new Column(new Label("Existing world:", IGuiPainter::opaqueWhite),
            new Label(sourceName, IGuiPainter::opaqueWhite, Label::Wrap::Cut, cloningFormWidth - 8))),
        new FormSection(new Column(
            new FormField(
                "Name for the copy:", newName, nameField, [this] { return getWorldNameError(); }, worldNameErrorLines),
            new FormField("Cheats:", cheats, cheatsEditor),
            new FormField("Avatar for the copy:", avatar, new WorldAvatarPicker(avatar)))));
    auto* const cloneButton = (new Button("Clone", [this] {
        doClone();
    }))->enabledIf([this] {
           return getWorldNameError().empty();
       })->withIcon(Material::clone);
    setWidget(new Center(new Form("Clone world", body, Layout::WithProportion<1> {}, cloneButton,
        Layout::WithProportion<1> {}, new BackButton("Cancel"))));
    nameField->focus();
}

WorldCloning::~WorldCloning() { setWidget(nullptr); }

std::string WorldCloning::getWorldNameError() const { return quarrytide::getWorldNameError(newName); }

void WorldCloning::doClone()
{
    // The list below this screen may be reading the folder: none of its reads may hold either file.
    WorldListScanner::stopAllReading();
    const std::string source = getLocalWorldPath(sourceName);
    const std::string destination = getLocalWorldPath(newName);
    if (const std::error_code error = copyWorldFile(source, destination)) {
        Display::setCurrent<MessageDisplay>(formatString("Failed to clone the world: $+", error.message()));
        return;
    }
    index.generateNewID();
    index.setAvatar(avatar);
    if (cheats)
        index.enableCheats();

    std::string failure;
    {
        AtomicDataStore store;
        if (!store.open(destination, true)) {
            failure = "Failed to open the new world after copying it.";
        } else {
            std::vector<uint8_t> bytes;
            index.serialize(bytes);
            const Result<void> committed = store.update({ { "windex.dat", bytes } }, 0);
            // A copy that kept the source's index would be a second world with the same id.
            if (!committed)
                failure = formatString("Failed to write the new world's index: $+", committed.error());
        }
    }
    if (!failure.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(destination, ignored);
        Display::setCurrent<MessageDisplay>(failure);
        return;
    }
    Display::setCurrent<MessageDisplay>("World successfully cloned.");
}

WorldTrashing::WorldTrashing(std::string name)
    : worldName(std::move(name))
{
    auto* const trashButton
        = (new Button("Move to trash", [this] { doTrash(); }))->withIcon(Material::trash)->withFaceColor(Color::danger);
    setWidget(new Center(new Form("Move to trash?",
        new Label(formatString("Do you want to move the world '$+' to the trash?", worldName), IGuiPainter::opaqueWhite,
            Label::Wrap::AtSpaces),
        Layout::WithProportion<1> {}, trashButton, Layout::WithProportion<1> {}, new BackButton("Cancel"))));
}

WorldTrashing::~WorldTrashing() { setWidget(nullptr); }

void WorldTrashing::doTrash()
{
    // A read of the list below would make the file look open in another program.
    WorldListScanner::stopAllReading();
    const std::string path = getLocalWorldPath(worldName);
    // A world in use would go on being written inside the trash, and its player would lose it.
    if (isWorldFileLocked(path)) {
        Display::setCurrent<MessageDisplay>(
            formatString("Failed to move to trash: $+", "The world is open in another program."));
        return;
    }
    if (const Result<void> trashed = moveToTrash(path); !trashed) {
        Display::setCurrent<MessageDisplay>(formatString("Failed to move to trash: $+", trashed.error()));
        return;
    }
    Display::navPop();
}

} // namespace quarrytide
