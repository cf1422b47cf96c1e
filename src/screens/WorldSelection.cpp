#include "screens/WorldSelection.h"

#include <algorithm>
#include <filesystem>

#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"
#include "screens/BackButton.h"
#include "screens/LocalWorlds.h"
#include "screens/MessageDisplay.h"
#include "screens/WorldCloning.h"
#include "screens/WorldCreation.h"
#include "screens/WorldListScanner.h"
#include "screens/WorldOpening.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/Form.h"
#include "ui/Label.h"
#include "ui/Layout.h"
#include "ui/ListBox.h"
#include "ui/Pictures.h"
#include "ui/TextField.h"
#include "ui/WidgetPlatform.h"
#include "world/SinglePlayerWorld.h"
#include "world/WorldIndex.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace fs = std::filesystem;

// The rename field of a row. Rows are made again when the list changes, so the field tells the
// screen when it goes away: the screen then never refers to a field that no longer exists, and
// a rename whose row vanished ends as if the field had lost the focus.
class WorldSelection::RenameField : public TextField {
public:
    explicit RenameField(WorldSelection& selection)
        : TextField(selection.newWorldName, [&selection] { selection.submitRename(); })
        , selection(selection)
    {
        selection.renameField = this;
        selection.renameFieldGone = false;
    }
    ~RenameField() override
    {
        if (selection.renameField == this) {
            selection.renameField = nullptr;
            selection.renameFieldGone = true;
        }
    }

private:
    WorldSelection& selection;
};

namespace {
// The subtitle's type label: the type's name, or the id of a type this build does not know.
std::string getTypeLabel(const WorldIndex& index)
{
    if (worldTypeRegistry.getByID(index.getWorldTypeId()))
        return index.getWorldTypeLabel();
    return index.getWorldTypeId();
}

// An entry can be cloned only when its index was read and decoded without trouble: an index that
// failed to decode would give a copy without world type or block table.
bool isClonable(const WorldSelection::WorldListEntry& entry) { return entry.index && entry.error.empty(); }

// The width of a row's texts. Names may be as long as a file name, so the list is as wide as this
// whatever they hold, and a longer name is cut (its tool tip holds it whole) or an error wraps:
// the list, its buttons and the screen's scale never depend on the names.
constexpr int worldRowTextWidth = 200;

// The list's width with any rows or none: a row's texts beside the widest icon a row may show,
// within the row's rim and beside the scroll bar. So the first world listed moves nothing.
int worldListWidth()
{
    int icon = Material::alert.width();
    for (const WorldAvatar avatar : worldAvatarList)
        icon = std::max(icon, getWorldAvatarMaterial(avatar).width());
    return icon + worldRowTextWidth + 2 + ScrollPanel::barWidth;
}

// A line of a row as wide as the row's texts: cut at its end, or wrapped at spaces.
Label* worldRowLine(const std::string& text, glm::vec4 color, Label::Wrap wrap = Label::Wrap::Cut)
{
    return (new Label(text, color, wrap, worldRowTextWidth))->withWidth(worldRowTextWidth);
}
} // namespace

Widget* WorldSelection::WorldListEntry::makeWidget(WorldSelection& selection) const
{
    const Material& icon = index ? getWorldAvatarMaterial(index->getAvatar()) : Material::alert;
    auto* const nameWidget = new Builder<std::string>(
        selection.renamingWorld, [&selection, name = name](const std::string& renaming) -> Widget* {
            if (renaming != name)
                return worldRowLine(name, IGuiPainter::opaqueWhite);
            auto* const field = new RenameField(selection);
            field->focus();
            field->selectAll();
            return new Column(field,
                new Builder<std::string>([&selection] { return selection.getRenameError(); },
                    [](const std::string& text) { return worldRowLine(text, Color::error, Label::Wrap::AtSpaces); }));
        });
    Widget* subtitle = nullptr;
    if (!index || !error.empty()) {
        subtitle = worldRowLine(error, Color::error, Label::Wrap::AtSpaces);
    } else if (!index->areCheatsEnabled()) {
        subtitle = new Label(getTypeLabel(*index), Color::faded, Label::Wrap::Cut, worldRowTextWidth);
    } else {
        // Two labels in two colours: the gap between them is a space's width of its own. A type
        // named by the file (one this build does not know) is cut before the mark.
        auto* const cheatsLabel = new Label("CHEATS", Color::warning);
        const int gap = IGuiPainter::measureText(Font::generic, " ", false).x;
        const int typeWidth = worldRowTextWidth - gap - cheatsLabel->getMinSize().x;
        subtitle = new Row(new Label(getTypeLabel(*index), Color::faded, Label::Wrap::Cut, typeWidth),
            makeSpacer({ gap, 0 }), cheatsLabel);
    }
    return new Row(new Center(new IconLabel(icon)), new Center(new Column(nameWidget, subtitle)));
}

WorldSelection::WorldSelection()
    : scanner(std::make_unique<WorldListScanner>(worldsFolder))
{
    lastRefreshTicks = IWidgetPlatform::current().getTicks();
    auto* const list = new ListBox<WorldListEntry>(
        entries, selected, [this](const WorldListEntry& entry) { return entry.makeWidget(*this); },
        [this](const WorldListEntry& entry) { openWorld(entry); });
    list->makeContextMenu = [this](const WorldListEntry& entry) { return makeRowMenu(entry); };
    list->focus();

    // The new world's file is written and opened while this screen waits below: no read of the
    // list may hold it then.
    auto* const newButton = (new Button("",
                                 [this] {
                                     scanner->stopReading();
                                     Display::navPush<WorldCreation>();
                                 }))
                                ->withIcon(Material::create)
                                ->withToolTip("New world");
    auto* const cloneButton
        = (new Button("", [this] { cloneWorld(selected); }))
              ->withIcon(Material::clone)
              ->withToolTip("Clone world")
              ->withFaceColor([this] { return isClonable(selected) ? Color::action : Color::warning; })
              ->enabledIf([this] { return !selected.name.empty(); });
    auto* const deleteButton = (new Button("", [this] { trashWorld(selected); }))
                                   ->withToolTip("Delete world")
                                   ->withFaceColor(Color::danger)
                                   ->withIcon(Material::trash)
                                   ->enabledIf([this] { return !selected.name.empty(); });
    auto* const body = new Column(makeSpacer({ worldListWidth(), 0 }), Layout::WithProportion<1> {}, list);
    setWidget(new Center(new Form("Select world", body, newButton, cloneButton, deleteButton,
        Layout::WithProportion<1> {}, makeSpacer(), new BackButton("Back"))));
}

WorldSelection::~WorldSelection()
{
    // The rows refer to this screen's fields: they go first.
    setWidget(nullptr);
}

void WorldSelection::refresh()
{
    lastRefreshTicks = IWidgetPlatform::current().getTicks();
    scanner->requestScan();
}

bool WorldSelection::isScanning() const { return scanner->isBusy(); }

void WorldSelection::takeEntries(std::vector<WorldListEntry> fresh)
{
    entries = std::move(fresh);
    // The selection follows the fresh entry of its world, or is cleared when the world is gone.
    const auto kept = std::find(entries.begin(), entries.end(), selected);
    if (kept == entries.end() && !selected.name.empty())
        Log::debug(formatString("The selected world '$+' is no longer in the folder (of $+ worlds listed).",
            selected.name, entries.size()));
    selected = kept != entries.end() ? *kept : WorldListEntry {};
}

void WorldSelection::update()
{
    WidgetDisplay::update();
    if (std::optional<std::vector<WorldListEntry>> fresh = scanner->takeEntries())
        takeEntries(std::move(*fresh));
    if ((renameField && !renameField->isFocused()) || (renameFieldGone && !renamingWorld.empty()))
        endRename();
    if (static_cast<uint32_t>(IWidgetPlatform::current().getTicks() - lastRefreshTicks) > 1000)
        refresh();
}

void WorldSelection::openWorld(const WorldListEntry& entry)
{
    // The scanner's read of a world holds its file as an open world does.
    scanner->stopReading();
    WorldOpening::open(getLocalWorldPath(entry.name), WorldOpening::Place::OverCurrent,
        [](std::shared_ptr<SinglePlayerWorld> world, bool replaceCurrent) {
            const std::string error = world->getFatalError();
            if (!error.empty()) {
                world.reset();
                if (replaceCurrent)
                    Display::setCurrent<MessageDisplay>(error);
                else
                    Display::navPush<MessageDisplay>(error);
                return;
            }
            if (replaceCurrent)
                LocalWorldView::replaceCurrent(world);
            else
                LocalWorldView::push(world);
        });
}

void WorldSelection::cloneWorld(const WorldListEntry& entry)
{
    scanner->stopReading();
    if (isClonable(entry))
        Display::navPush<WorldCloning>(entry.name, *entry.index);
    else
        Display::navPush<MessageDisplay>(entry.error);
}

void WorldSelection::trashWorld(const WorldListEntry& entry)
{
    scanner->stopReading();
    Display::navPush<WorldTrashing>(entry.name);
}

void WorldSelection::startRename(const std::string& name)
{
    newWorldName = name;
    renamingWorld = name;
    renameFieldGone = false;
    renameError.clear();
}

void WorldSelection::submitRename()
{
    if (newWorldName == renamingWorld) {
        endRename();
        return;
    }
    renameErrorName = newWorldName;
    renameError = getWorldNameError(newWorldName);
    if (!renameError.empty())
        return;
    if (const std::error_code error
        = renameWithoutReplacing(getLocalWorldPath(renamingWorld), getLocalWorldPath(newWorldName))) {
        renameError = error == std::errc::file_exists ? "Name already in use."
                                                      : formatString("Failed to rename the world: $+", error.message());
        return;
    }
    // The row shows the new name at once; the look that follows reads the world under it.
    for (WorldListEntry& listed : entries)
        if (listed.name == renamingWorld)
            listed.name = newWorldName;
    if (selected.name == renamingWorld)
        selected.name = newWorldName;
    std::sort(entries.begin(), entries.end(),
        [](const WorldListEntry& a, const WorldListEntry& b) { return a.name < b.name; });
    endRename();
    refresh();
}

std::string WorldSelection::getRenameError() const
{
    return newWorldName == renameErrorName ? renameError : std::string();
}

void WorldSelection::endRename()
{
    renameField = nullptr;
    renameFieldGone = false;
    renamingWorld.clear();
    renameError.clear();
}

Widget* WorldSelection::makeRowMenu(const WorldListEntry& entry)
{
    const auto item = [](const Material& icon, const std::string& text) {
        return new Row(new IconLabel(icon), new Label(text, IGuiPainter::opaqueWhite));
    };
    return new Column(new MenuButton(item(Material::edit, "Rename..."), [this, entry] { startRename(entry.name); }),
        new MenuButton(item(Material::clone, "Clone..."), [this, entry] { cloneWorld(entry); }),
        new MenuButton(item(Material::trash, "Delete..."), [this, entry] { trashWorld(entry); }));
}

} // namespace quarrytide
