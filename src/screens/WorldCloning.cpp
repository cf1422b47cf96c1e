#include "screens/WorldCloning.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Material.h"
#include "foundation/OwnedThreads.h"
#include "foundation/Result.h"
#include "foundation/Utilities.h"
#include "render/IGuiPainter.h"
#include "screens/BackButton.h"
#include "screens/LocalWorlds.h"
#include "screens/MessageDisplay.h"
#include "screens/WorldListScanner.h"
#include "storage/AtomicDataStore.h"
#include "storage/Trash.h"
#include "ui/Builder.h"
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
           return !job && getWorldNameError().empty();
       })->withIcon(Material::clone);
    setWidget(new Center(new Form("Clone world", body, Layout::WithProportion<1> {}, cloneButton,
        Layout::WithProportion<1> {}, new BackButton("Cancel"))));
    nameField->focus();
}

TestHold WorldCloning::copyHold;

// What the clone's thread shares with the screen: the screen reads the progress and sets its stop
// flag; the thread writes the message and then sets ended.
struct WorldCloning::Job {
    std::string source;
    std::string destination;
    WorldIndex index;
    WorldCopyProgress progress;
    std::string message;
    std::atomic<bool> ended { false };
};

namespace {
// Writes the index into the copy; the failure's message, empty on success.
std::string writeCopysIndex(const std::string& copy, const WorldIndex& index)
{
    AtomicDataStore store;
    if (!store.open(copy, true))
        return "Failed to open the new world after copying it.";
    std::vector<uint8_t> bytes;
    index.serialize(bytes);
    const Result<void> committed = store.update({ { "windex.dat", bytes } }, 0);
    // A copy that kept the source's index would be a second world with the same id.
    if (!committed)
        return formatString("Failed to write the new world's index: $+", committed.error());
    return {};
}

// The clone, on its own thread; the message says how it went (none when it was stopped).
std::string cloneWorld(
    const std::string& source, const std::string& destination, const WorldIndex& index, WorldCopyProgress& progress)
{
    WorldCopyTemporary copy;
    if (const std::error_code error = copyWorldToTemporary(source, destination, progress, copy))
        return formatString("Failed to clone the world: $+", error.message());
    std::string failure = writeCopysIndex(copy.getPath(), index);
    if (failure.empty() && progress.stop.load())
        failure = "stopped";
    // The copy that is not placed goes with its temporary.
    if (!failure.empty())
        return failure;
    if (const std::error_code error = placeWorldCopy(copy, destination))
        return formatString("Failed to clone the world: $+", error.message());
    return "World successfully cloned.";
}

std::string copyingLine(const WorldCopyProgress& progress)
{
    const uint64_t total = progress.totalBytes.load();
    if (total == 0)
        return "Copying world...";
    return formatString("Copying world... $+%", std::min<uint64_t>(progress.copiedBytes.load() * 100 / total, 100));
}
} // namespace

WorldCloning::~WorldCloning()
{
    onProgramEnd();
    setWidget(nullptr);
}

void WorldCloning::onProgramEnd()
{
    if (job)
        job->progress.stop = true;
}

std::string WorldCloning::getWorldNameError() const { return quarrytide::getWorldNameError(newName); }

void WorldCloning::doClone()
{
    if (job)
        return;
    // The list below this screen may be reading the folder: none of its reads may hold either file.
    WorldListScanner::stopAllReading();
    index.generateNewID();
    index.setAvatar(avatar);
    if (cheats)
        index.enableCheats();
    auto started = std::make_shared<Job>();
    started->source = getLocalWorldPath(sourceName);
    started->destination = getLocalWorldPath(newName);
    started->index = index;
    started->progress.hold = copyHold;
    const std::string failed = backgroundThreads().start([started] {
        started->message = cloneWorld(started->source, started->destination, started->index, started->progress);
        started->ended = true;
    });
    if (!failed.empty()) {
        Display::setCurrent<MessageDisplay>(formatString("Failed to clone the world: $+", failed));
        return;
    }
    job = std::move(started);
}

// The widgets go here rather than in doClone, which a button or the name field of the form runs:
// they are still in their own handlers then.
void WorldCloning::fastUpdate()
{
    WidgetDisplay::fastUpdate();
    if (!job)
        return;
    if (job->ended.load()) {
        const std::string message = job->message;
        job.reset();
        Display::setCurrent<MessageDisplay>(message);
        return;
    }
    if (!progressShown) {
        progressShown = true;
        setWidget(makeProgressView());
    }
}

Widget* WorldCloning::makeProgressView()
{
    auto* const line = new Builder<std::string>(
        [progress = std::shared_ptr<const WorldCopyProgress>(job, &job->progress)] { return copyingLine(*progress); },
        [](const std::string& text) -> Widget* {
            return (new Label(text, IGuiPainter::opaqueWhite))->withWidth(cloningFormWidth);
        });
    return new Center(new Form("Clone world", line, Layout::WithProportion<1> {}, new BackButton("Cancel")));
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
