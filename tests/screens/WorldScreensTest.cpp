// The local world screens on real world files in a temporary working directory: the selection's
// scan, rows, rename and actions, world creation, cloning and trashing, each driven by clicks,
// keys and text as a player gives them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "entities/EntityRegistry.h"
#include "foundation/Color.h"
#include "foundation/Material.h"
#include "foundation/Version.h"
#include "items/ItemRegistry.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"
#include "screens/LocalWorlds.h"
#include "screens/MessageDisplay.h"
#include "screens/ScreenDriver.h"
#include "screens/WorldCloning.h"
#include "screens/WorldCreation.h"
#include "screens/WorldListScanner.h"
#include "screens/WorldSelection.h"
#include "screens/WorldTypeForms.h"
#include "storage/AtomicDataStore.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/LogLines.h"
#include "support/ResultText.h"
#include "support/TempDir.h"
#include "support/TestPool.h"
#include "ui/TextField.h"
#include "view/WorldDisplay.h"
#include "world/WorldComponentRegistry.h"
#include "world/WorldIndex.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace fs = std::filesystem;

namespace {
// A world index of the survival type.
WorldIndex survivalIndex(bool cheats, WorldAvatar avatar, const std::string& typeId = "main:survival")
{
    // The settings come from the survival form whatever typeId is, so a test can store an id such
    // as "main:mystery" together with settings that were validly made.
    WorldIndex index = WorldIndex::create(cheats, avatar);
    std::unique_ptr<WorldTypeCreationForm> form(makeCreationForm("main:survival", [] {}));
    index.setSettings(typeId, *form->makeSettings());
    return index;
}

// The bytes are what a store keeps under "windex.dat"; tests change single bytes of them to make
// an index of another version.
std::vector<uint8_t> encode(const WorldIndex& index)
{
    std::vector<uint8_t> bytes;
    index.serialize(bytes);
    return bytes;
}

// A store file "worlds/<fileName>" holding the given inner files.
void storeFile(const std::string& fileName, const AtomicDataStore::FileMap& files)
{
    // Makes the folder on demand, so a test that stores nothing runs without a worlds folder at
    // all.
    fs::create_directories("worlds");
    const std::string path = "worlds/" + fileName;
    ASSERT_TRUE(AtomicDataStore::create(path));
    // With no inner files the store stays as create made it, without an index. That is enough for
    // files whose names alone should keep them off the list.
    if (files.empty())
        return;
    AtomicDataStore store;
    ASSERT_EQ(errorText(store.open(path, true)), "");
    ASSERT_EQ(errorText(store.update(files, 0)), "");
}

// Takes the map by value, since it adds the index to it; an entry "windex.dat" that the caller
// passed would be overwritten.
void storeWorld(const std::string& name, const WorldIndex& index, AtomicDataStore::FileMap more = {})
{
    more["windex.dat"] = encode(index);
    storeFile(name + ".quarrytide", more);
}

// The decoded index of a world file, with the store's inner names.
WorldIndex readIndex(const std::string& name, std::vector<std::string>* names = nullptr)
{
    // Failures here are EXPECTs because the function returns a value, so it goes on and returns
    // whatever index it has. A count of 0 from deserialize means that the index did not decode,
    // and error then says why.
    AtomicDataStore store;
    EXPECT_EQ(errorText(store.open(getLocalWorldPath(name), true)), "");
    if (names) {
        const Result<std::vector<std::string>> listed = store.listNames();
        EXPECT_EQ(errorText(listed), "");
        *names = listed ? *listed : std::vector<std::string> {};
    }
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(foundOrError(store.read("windex.dat", bytes), error)) << error;
    WorldIndex index;
    EXPECT_GT(index.deserialize(bytes.data(), bytes.size(), error), 0u) << error;
    return index;
}

// A child process that holds a world file's store lock until it is told to let go.
class LockingChild {
public:
    // Two pipes join the processes: over "ready" the child sends one byte, 'y' or 'n', once it has
    // tried the lock; "release" carries no data, and its closing by the parent is the signal to
    // end. The constructor returns only after the answer, so the lock is in place, or known to
    // have failed, when the test goes on.
    explicit LockingChild(const std::string& path)
    {
        int ready[2];
        int release[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(release), 0);
        // The fork copies both ends of both pipes. Each side closes the ends it does not use; if
        // the child kept its own copy of the writing end of "release", its read there would not
        // see the end of the file.
        pid = fork();
        if (pid == 0) {
            // Only system calls in the child: the parent has threads.
            ::close(release[1]);
            ::close(ready[0]);
            const int fd = ::open(path.c_str(), O_RDWR);
            // Zeroed as a whole: a length of 0 from offset 0 locks the file to its end however it
            // grows, and the OFD lock commands require l_pid to be 0.
            struct flock record { };
            record.l_type = F_WRLCK;
            record.l_whence = SEEK_SET;
            // F_OFD_SETLK does not wait, so a lock held elsewhere gives 'n' at once instead of a
            // hang. The lock belongs to this open file and goes when the child exits and its
            // descriptor closes.
            const char ok = fd != -1 && ::fcntl(fd, F_OFD_SETLK, &record) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            // Blocks here while the parent keeps its end open, and returns 0 bytes once that end
            // is closed, also when the parent dies.
            char byte;
            (void)!::read(release[0], &byte, 1);
            // Skips the exit handlers and the output buffers copied from the parent, which would
            // otherwise run or be written a second time.
            _exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd = release[1];
        // Starts as 'n' so that a child that died before it answered counts as not locked.
        char ok = 'n';
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        locked = ok == 'y';
    }
    // Closing the pipe lets the child go, and waiting for it makes sure that the lock is gone when
    // the destructor returns. Tests rely on this: the next look after the block must be able to
    // open the world.
    ~LockingChild()
    {
        ::close(releaseFd);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    // Tests assert this first, since without the lock the checks after it would prove nothing.
    bool locked = false;

private:
    pid_t pid = -1;
    int releaseFd = -1;
};

// The pictures that SetUp gives a size of 8 x 8 and TearDown sets back to 0 x 0. They are shared
// by the whole program, so a size left behind would reach the tests that follow.
const Material* const iconsWithSize[] = { &Material::alert, &Material::clone, &Material::trash, &Material::create,
    &Material::edit, &Material::exitIcon, &Material::worldBasics, &Material::worldAdvanced, &Material::quarrytideAvatar,
    &Material::diamond, &Material::diamondAvatar };
} // namespace

// Each test starts in an empty temporary folder as its working directory, so the relative
// "worlds/..." paths of the tests and of the screens mean the same files.
class WorldScreens : public ScreenTestBase {
protected:
    void SetUp() override
    {
        ScreenTestBase::SetUp();
        startTestPool();
        // The game's own kinds, once for the program: the created world is opened and ticked.
        static const bool registered = [] {
            fluidRegistry.registerAllFluids();
            blockRegistry.registerAllBlocks();
            itemRegistry.registerAllItems();
            entityRegistry.registerAllEntities();
            worldComponentRegistry.registerAllComponents();
            worldTypeRegistry.registerAllWorldTypes();
            return true;
        }();
        (void)registered;
        for (const Material* icon : iconsWithSize)
            const_cast<Material*>(icon)->setSize(8, 8);
    }
    void TearDown() override
    {
        ScreenTestBase::TearDown();
        for (const Material* icon : iconsWithSize)
            const_cast<Material*>(icon)->setSize(0, 0);
    }

    // Pushes a new selection on each call, with its first look already read and drawn. The screen
    // stays on the navigation stack, and the reference is good only as long as the screen lives.
    WorldSelection& openSelection()
    {
        Display::navPush<WorldSelection>();
        auto& selection = static_cast<WorldSelection&>(*Display::getCurrent());
        settle(selection);
        return selection;
    }
    // Updates the selection until the look it asked for has read the folder, then draws it.
    void settle(WorldSelection& selection)
    {
        // The first update comes before isScanning is asked, because it is the update that starts
        // a look that is due; asked first, the loop could end before the look began. On a timeout
        // the expectation fails and the test still goes on.
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        for (selection.update(); selection.isScanning() && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            selection.update();
        }
        EXPECT_FALSE(selection.isScanning()) << "the look at the folder did not end";
        draw();
    }
    // A second later: the selection looks at the folder again.
    void rescan(WorldSelection& selection)
    {
        // 1001 and not 1000, because a look is due only after more than 1000 ticks.
        platform.ticks += 1001;
        settle(selection);
    }
    std::vector<std::string> names(const WorldSelection& selection)
    {
        std::vector<std::string> found;
        for (const WorldSelection::WorldListEntry& entry : selection.getEntries())
            found.push_back(entry.name);
        return found;
    }
    // The row menu of the world whose name is drawn, opened with a right click.
    void openRowMenu(const std::string& world) { click(world, SDL_BUTTON_RIGHT); }
    // Null when the screen on top is of another type, so it serves both to reach a screen and to
    // ask whether it is the one shown.
    template <typename T> T* topAs() { return dynamic_cast<T*>(Display::getCurrent().get()); }
    // Leaves the world shown on top, which closes it, and waits for its last tasks.
    void leaveWorld()
    {
        // The pool is waited for after the pop, because closing the world may still give it work.
        // Only then does a test read the world's file.
        ASSERT_TRUE(topAs<WorldDisplay>());
        Display::navStack.pop();
        ASSERT_TRUE(waitForTestPool());
    }
    // Clicks "Clone" and runs the screen's updates until the clone, on its own thread, has ended.
    void cloneAndWait()
    {
        // The top screen is looked up anew in each round, since an update can put a message over
        // the cloning screen or replace it. The loop ends when the top is no longer a WorldCloning
        // or when it says that it is not cloning.
        click("Clone");
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        for (WorldCloning* cloning = topAs<WorldCloning>(); cloning && cloning->isCloning();
             cloning = topAs<WorldCloning>()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clone did not end";
            cloning->fastUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Joins the texts drawn on the message screen except its button. Without a message on top it
    // gives "(no message)", so a failed comparison shows what was wrong instead of crashing.
    std::string topMessage()
    {
        auto* const message = topAs<MessageDisplay>();
        if (!message)
            return "(no message)";
        std::string text;
        for (const std::string& line : textStrings())
            if (line != "OK")
                text += unwrapped(line);
        return text;
    }

    // Declared before inTemp, so it is built first and destroyed last: the working directory is
    // left before the folder is removed.
    TempDir temp;
    ScopedWorkingDirectory inTemp { temp.path() };
};

TEST_F(WorldScreens, TheSelectionListsWorldFilesByNameAsBytesWithTheirState)
{
    storeWorld("b", survivalIndex(false, WorldAvatar::Blob));
    storeWorld("B", survivalIndex(false, WorldAvatar::Blob));
    storeWorld("a", survivalIndex(true, WorldAvatar::Quarrytide));
    storeWorld("ab", survivalIndex(false, WorldAvatar::Blob, "main:mystery"));
    std::vector<uint8_t> old = encode(survivalIndex(false, WorldAvatar::Frog));
    // Bytes 5 to 7 of an index hold the version, here 0, 0, 14. With 9 in the last one the file
    // claims 0.0.9, which the list must name in its refusal.
    old[7] = 9;
    storeFile("old.quarrytide", { { "windex.dat", old } });
    storeFile("none.quarrytide", { { "other.dat", { 1 } } });
    // Neither of these two files may be listed: the first has no name before the ending, the
    // second does not end in ".quarrytide". The folder below has the right ending and is listed
    // with a reason.
    storeFile(".quarrytide", {});
    storeFile("x.quarrytide.bak", {});
    fs::create_directories("worlds/f.quarrytide");

    WorldSelection& selection = openSelection();
    // Byte order puts the capital first: 'B' is 0x42 and 'a' is 0x61. "a" comes before "ab" as its
    // prefix, and "b" follows both.
    EXPECT_EQ(names(selection), (std::vector<std::string> { "B", "a", "ab", "b", "f", "none", "old" }));
    const auto& entries = selection.getEntries();
    EXPECT_EQ(entries[4].error, notRegularWorldFileText) << "a folder is no world file";
    EXPECT_FALSE(entries[4].index);
    EXPECT_EQ(entries[5].error, "This is not a Quarrytide world.");
    EXPECT_FALSE(entries[5].index);
    EXPECT_EQ(entries[6].error, "This world is for version 0.0.9 (you have 0.0.14)");
    EXPECT_TRUE(entries[6].index) << "an index that was read is kept even when it did not decode";

    // A text that is not drawn gives a colour of -1 in each channel, which matches no real colour,
    // so the check fails with a value instead of reading an empty optional.
    const auto colourOf = [&](const std::string& text) {
        const std::optional<RecordingGuiPainter::Draw> found = findText(text);
        return found ? found->colour : glm::vec4(-1);
    };
    EXPECT_EQ(colourOf("Survival"), Color::faded);
    EXPECT_EQ(colourOf("CHEATS"), Color::warning) << "world a has cheats";
    // "Survival CHEATS": the type and the mark stand at least a space apart on one line.
    const std::optional<RecordingGuiPainter::Draw> cheats = findText("CHEATS");
    ASSERT_TRUE(cheats);
    std::optional<RecordingGuiPainter::Draw> type;
    // "Survival" is drawn in several rows, so the right one is picked by sharing its y with
    // CHEATS. The gap then runs from the type's right edge, pos.x + size.x, to the left edge of
    // CHEATS.
    for (const RecordingGuiPainter::Draw& record : texts())
        if (record.text == "Survival" && record.pos.y == cheats->pos.y)
            type = record;
    ASSERT_TRUE(type) << "the type on the line of CHEATS";
    EXPECT_GE(cheats->pos.x - (type->pos.x + type->size.x), IGuiPainter::measureText(Font::generic, " ", false).x);
    EXPECT_EQ(colourOf("main:mystery"), Color::faded) << "an unknown type is named by its id";
    EXPECT_EQ(colourOf(notRegularWorldFileText), Color::error);
    EXPECT_EQ(colourOf("Select world"), IGuiPainter::opaqueWhite);
    // The rows further down are scrolled out of view.
    moveTo(findText("B")->pos);
    // The pointer was moved onto a row first, so that the wheel turns over the list and scrolls
    // it.
    send(wheel(-10));
    EXPECT_EQ(colourOf("This world is for version 0.0.9 (you have 0.0.14)"), Color::error);
}

// A world of each avatar: every row shows its picture at one size and the world's name at one x,
// with the pictures at the sizes the generated assets give them (16 x 16 for every avatar, 8 x 8
// for the item pictures such as the diamond's).
TEST_F(WorldScreens, EveryAvatarsRowShowsItsPictureAtOneSizeAndTheNameAtOneX)
{
    // A destructor does the reset because a failed ASSERT returns early. TearDown resets only the
    // pictures in iconsWithSize, and this test gives a size to the picture of each avatar.
    struct ForgetSizes {
        ~ForgetSizes()
        {
            for (const WorldAvatar avatar : worldAvatarList)
                getWorldAvatarMaterial(avatar).setSize(0, 0);
        }
    } forget;
    for (const WorldAvatar avatar : worldAvatarList)
        getWorldAvatarMaterial(avatar).setSize(16, 16);
    // Set after the loop over the avatars: if an avatar used this item picture as its own, it
    // would end up at 8 x 8 and miss the 16 x 16 checked below.
    Material::diamond.setSize(8, 8);
    // The index is part of the name, so a row is found by its text and not by its place. Byte
    // order would put an "Avatar 10" before "Avatar 2".
    const auto nameOf = [](size_t index) { return "Avatar " + std::to_string(index); };
    for (size_t index = 0; index < worldAvatarList.size(); ++index)
        storeWorld(nameOf(index), survivalIndex(false, worldAvatarList[index]));
    openSelection();
    // Each row's picture and name as drawn; the rows further down after a scroll.
    std::vector<std::optional<std::pair<RecordingGuiPainter::Draw, RecordingGuiPainter::Draw>>> rows(
        worldAvatarList.size());
    // Draws once and fills in the rows found with both picture and name. The first sighting is
    // kept, so the second look adds the rows that the first one missed without changing those
    // already found.
    const auto look = [&] {
        const std::vector<RecordingGuiPainter::Draw> draws = draw().getDraws();
        for (size_t index = 0; index < worldAvatarList.size(); ++index) {
            const Material* const picture = &getWorldAvatarMaterial(worldAvatarList[index]);
            std::optional<RecordingGuiPainter::Draw> icon;
            std::optional<RecordingGuiPainter::Draw> name;
            for (const RecordingGuiPainter::Draw& record : draws) {
                if (record.kind == RecordingGuiPainter::Kind::Material && record.material == picture)
                    icon = record;
                if (record.kind == RecordingGuiPainter::Kind::Text && record.text == nameOf(index))
                    name = record;
            }
            if (icon && name && !rows[index])
                rows[index] = std::make_pair(*icon, *name);
        }
    };
    look();
    // Positions are taken from the last drawing; the pointer goes onto the first row so that the
    // wheel scrolls the list.
    moveTo(findText(nameOf(0))->pos);
    send(wheel(-10));
    look();

    // The first row's x becomes the measure for the others. Scrolling moves rows up and down only,
    // so rows from the two looks can be compared by x.
    std::optional<int> nameX;
    for (size_t index = 0; index < worldAvatarList.size(); ++index) {
        SCOPED_TRACE(nameOf(index));
        ASSERT_TRUE(rows[index]) << "the row is drawn with its picture";
        const auto& [icon, name] = *rows[index];
        EXPECT_EQ(icon.size, glm::ivec2(16, 16));
        EXPECT_GE(name.pos.x, icon.pos.x + icon.size.x) << "the name stands right of the picture";
        if (!nameX)
            nameX = name.pos.x;
        EXPECT_EQ(name.pos.x, *nameX) << "every name starts at one x";
    }
}

TEST_F(WorldScreens, ANameOfAnyLengthLeavesTheListAsWideAndIsWholeInItsToolTip)
{
    storeWorld("a", survivalIndex(false, WorldAvatar::Blob));
    WorldSelection& selection = openSelection();
    // Measured with a one-letter name alone, as the size that the long name must not change.
    const glm::ivec2 shortNames = selection.getWidget()->getMinSize();
    const int scale = selection.getScale();

    std::string longName;
    // Words are added until the text has at least 240 bytes, then it is cut to exactly 240. The
    // cut can fall on a space, so the last byte is set to 'x'; a space at the end would be lost
    // when the tooltip's lines are joined.
    for (int word = 0; longName.size() < 240; ++word)
        longName += "word" + std::to_string(word) + " ";
    longName.resize(240);
    longName.back() = 'x';
    // The type id is overlong too, 5 + 200 = 205 characters, so the row has to cut both lines and
    // still leave room for the cheats mark.
    storeWorld(longName, survivalIndex(true, WorldAvatar::Blob, "main:" + std::string(200, 'm')));
    // Asks for a look at once, without moving the clock past the second that an automatic one
    // needs.
    selection.refresh();
    settle(selection);
    draw();
    EXPECT_EQ(selection.getWidget()->getMinSize(), shortNames) << "as large as with a short name";
    EXPECT_EQ(selection.getScale(), scale);
    std::optional<RecordingGuiPainter::Draw> cut;
    // rfind with position 0 tests whether the text begins with these words; the end cannot be
    // compared because it is cut to "...".
    for (const RecordingGuiPainter::Draw& record : texts())
        if (record.text.rfind("word0 word1", 0) == 0)
            cut = record;
    ASSERT_TRUE(cut) << "the long name's row";
    EXPECT_EQ(cut->text.substr(cut->text.size() - 3), "...");
    ASSERT_TRUE(findText("CHEATS")) << "the mark after a cut type";

    // One pixel in from the text's corner, so that the pointer lies within the row and not on its
    // edge.
    moveTo(cut->pos + 1);
    draw();
    const ToolTip* const toolTip = draw().getToolTip();
    ASSERT_NE(toolTip, nullptr);
    std::string whole;
    // The tooltip wraps at spaces, so joining its lines with single spaces must give the name back
    // byte for byte.
    for (const std::string& line : toolTip->getLines())
        whole += (whole.empty() ? "" : " ") + line;
    EXPECT_EQ(whole, longName);
}

TEST_F(WorldScreens, WithoutAWorldsFolderTheListIsEmptyAndOnlyTheNewWorldButtonActs)
{
    WorldSelection& selection = openSelection();
    EXPECT_TRUE(selection.getEntries().empty());
    // With nothing selected these two clicks must leave the selection on top; only the create
    // button opens another screen.
    clickMaterial(Material::clone);
    clickMaterial(Material::trash);
    EXPECT_EQ(Display::getCurrent().get(), &selection);
    clickMaterial(Material::create);
    EXPECT_TRUE(topAs<WorldCreation>());
}

TEST_F(WorldScreens, AWorldOpenInAnotherProgramShowsWhyAndIsNeitherClonedNorTrashed)
{
    storeWorld("busy", survivalIndex(false, WorldAvatar::Frog));
    // The lock is taken before the selection opens, so that its first look already fails to open
    // the world.
    LockingChild child(getLocalWorldPath("busy"));
    ASSERT_TRUE(child.locked);
    WorldSelection& selection = openSelection();
    ASSERT_EQ(selection.getEntries().size(), 1u);
    EXPECT_EQ(findText("The world is open in another program.")->colour, Color::error);
    EXPECT_TRUE(findMaterial(Material::alert)) << "no index: the alert icon";

    // A world that cannot be opened can still be selected, and its buttons answer with the reason.
    click("busy");
    EXPECT_EQ(selection.getSelected().name, "busy");
    bool warned = false;
    // The button is found through its icon: a filled rectangle in the warning colour whose span in
    // x covers the icon's left edge. Only x is compared.
    const glm::ivec2 cloneIcon = findMaterial(Material::clone)->pos;
    for (const RecordingGuiPainter::Draw& record : draw().getDraws())
        warned |= record.kind == RecordingGuiPainter::Kind::Rect && record.colour == Color::warning
            && record.pos.x <= cloneIcon.x && record.pos.x + record.size.x > cloneIcon.x;
    EXPECT_TRUE(warned) << "the clone button's face is in the warning colour";

    // The row menu leads to the same refusal: a message takes the place of the cloning form.
    openRowMenu("busy");
    click("Clone...");
    EXPECT_EQ(topMessage(), "The world is open in another program.");
    click("OK");

    clickMaterial(Material::trash);
    EXPECT_TRUE(shows("Do you want to move the world 'busy' to the trash?"));
    // The question is still asked, and the refusal comes only when the move is tried. The file
    // must be there afterwards.
    click("Move to trash");
    EXPECT_EQ(topMessage(), "Failed to move to trash: The world is open in another program.");
    EXPECT_TRUE(fs::exists("worlds/busy.quarrytide"));
}

TEST_F(WorldScreens, TheSelectionRescansAfterMoreThanASecondAndDropsAVanishedSelection)
{
    storeWorld("a", survivalIndex(false, WorldAvatar::Blob));
    WorldSelection& selection = openSelection();
    click("a");
    ASSERT_EQ(selection.getSelected().name, "a");
    fs::remove("worlds/a.quarrytide");
    // The limit itself: 1000 ticks after the last look nothing starts, and the one tick more below
    // makes 1001 and starts it. The removed world therefore stays listed up to that point.
    platform.ticks += 1000;
    selection.update();
    EXPECT_FALSE(selection.isScanning()) << "not after exactly a second";
    EXPECT_EQ(selection.getEntries().size(), 1u);
    platform.ticks += 1;
    settle(selection);
    EXPECT_TRUE(selection.getEntries().empty());
    // An empty name means that no world is selected; the selection went with the entry it pointed
    // to.
    EXPECT_EQ(selection.getSelected().name, "");
    clickMaterial(Material::trash);
    EXPECT_EQ(Display::getCurrent().get(), &selection) << "nothing selected: the delete button is disabled";
}

// A look at the folder reads only the worlds whose file is new or changed, and those that could not
// be opened before; a name that is not a file (a FIFO here, whose read would wait for ever) is
// listed without being opened.
TEST_F(WorldScreens, ALookReadsOnlyChangedWorldsAgainAndOpensOnlyFiles)
{
    storeWorld("a", survivalIndex(false, WorldAvatar::Blob));
    storeWorld("b", survivalIndex(false, WorldAvatar::Blob));
    storeWorld("busy", survivalIndex(false, WorldAvatar::Frog));
    ASSERT_EQ(::mkfifo("worlds/pipe.quarrytide", 0600), 0);
    // The hook runs on the reader's thread while the test reads the list on its own, so both take
    // this mutex.
    std::mutex readsMutex;
    std::vector<std::string> reads;
    // The hook is called with the file name, ending included, for each name the look takes up. The
    // FIFO is reported too, although it is not opened.
    WorldListScanner::beforeEachRead = [&](const std::string& fileName) {
        const std::lock_guard lock(readsMutex);
        reads.push_back(fileName);
    };
    // Declared after the mutex and the vector that the hook captures, so it is destroyed before
    // them and the hook is gone while both still exist.
    struct HookReset {
        ~HookReset() { WorldListScanner::beforeEachRead = nullptr; }
    } hookReset;
    // Empties the record as it reads it, so each call gives the reads since the call before. They
    // are sorted so that the check does not depend on the order of reading.
    const auto takeReads = [&] {
        const std::lock_guard lock(readsMutex);
        std::vector<std::string> taken = std::exchange(reads, {});
        std::sort(taken.begin(), taken.end());
        return taken;
    };
    using Names = std::vector<std::string>;
    {
        // The child lives only in this block; at its end the lock is released while the selection
        // stays on the stack.
        LockingChild child(getLocalWorldPath("busy"));
        ASSERT_TRUE(child.locked);
        WorldSelection& selection = openSelection();
        EXPECT_EQ(takeReads(), (Names { "a.quarrytide", "b.quarrytide", "busy.quarrytide", "pipe.quarrytide" }));
        ASSERT_EQ(names(selection), (Names { "a", "b", "busy", "pipe" }));
        EXPECT_EQ(selection.getEntries()[2].error, "The world is open in another program.");
        EXPECT_EQ(selection.getEntries()[3].error, notRegularWorldFileText);
        rescan(selection);
        EXPECT_EQ(takeReads(), (Names { "busy.quarrytide" })) << "a world that could not be opened is tried again";
    }
    // The reference from the block is out of scope, so the same screen is fetched again from the
    // stack.
    auto& selection = static_cast<WorldSelection&>(*Display::getCurrent());
    rescan(selection);
    // The file itself did not change; it is read again because the last attempt could not open it.
    // Once that succeeds, the next look reads nothing.
    EXPECT_EQ(takeReads(), (Names { "busy.quarrytide" }));
    EXPECT_EQ(selection.getEntries()[2].error, "") << "let go of, it reads";
    rescan(selection);
    EXPECT_EQ(takeReads(), Names {});

    {
        // The store is closed at the end of the block, before the next look, so that the look
        // finds a changed file and not an open one.
        AtomicDataStore store;
        ASSERT_EQ(errorText(store.open(getLocalWorldPath("b"), true)), "");
        ASSERT_EQ(errorText(store.update({ { "more.dat", { 1 } } }, 1)), "");
    }
    rescan(selection);
    EXPECT_EQ(takeReads(), (Names { "b.quarrytide" })) << "b's file changed";
    fs::remove("worlds/a.quarrytide");
    storeWorld("c", survivalIndex(false, WorldAvatar::Blob));
    rescan(selection);
    // A world that vanished costs no read: "a" is dropped from the list, and "c" alone is opened
    // because it is new.
    EXPECT_EQ(takeReads(), (Names { "c.quarrytide" }));
    EXPECT_EQ(names(selection), (Names { "b", "busy", "c", "pipe" }));
}

TEST_F(WorldScreens, RenameMovesTheFileOnlyForAFreeValidNewName)
{
    storeWorld("a", survivalIndex(false, WorldAvatar::Blob));
    storeWorld("b", survivalIndex(false, WorldAvatar::Blob));
    WorldSelection& selection = openSelection();
    openRowMenu("a");
    click("Rename...");
    draw();
    TextField* const field = selection.getRenameField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isFocused());
    // The old name is selected when the field opens, so typing replaces it.
    EXPECT_EQ(field->getSelectedText(), "a");

    // Each refusal keeps the field and says why under it, in the error colour.
    const struct {
        // Between them the cases cover a name that is taken, an empty one, one of spaces only and
        // both kinds of slash.
        const char* name;
        const char* reason;
    } refused[] = { { "b", "Name already in use." }, { "", "Please enter a world name." },
        { "   ", "Please enter a world name." }, { "x/y", "Slashes are not allowed." },
        { "x\\y", "Slashes are not allowed." } };
    for (const auto& c : refused) {
        retype(c.name);
        press(SDLK_RETURN);
        // The update checks that the field outlives the screen's own refresh; the same pointer
        // below shows that it was kept and not built anew.
        selection.update();
        draw();
        EXPECT_EQ(selection.getRenamingWorld(), "a") << "'" << c.name << "' keeps the field";
        EXPECT_EQ(selection.getRenameField(), field);
        const std::optional<RecordingGuiPainter::Draw> reason = findText(c.reason);
        ASSERT_TRUE(reason) << "'" << c.name << "': " << ::testing::PrintToString(textStrings());
        EXPECT_EQ(reason->colour, Color::error);
        EXPECT_GT(reason->pos.y, field->getAbsPos().y) << "under the field";
    }
    // Typing on hides the reason of the name it was for.
    type("z");
    EXPECT_FALSE(shows("Slashes are not allowed."));
    // The world's own name is in use by the world itself, yet it is no refusal: Return ends the
    // rename and the file stays where it is.
    retype("a");
    press(SDLK_RETURN);
    draw();
    EXPECT_EQ(selection.getRenamingWorld(), "");
    EXPECT_TRUE(shows("a"));

    openRowMenu("a");
    click("Rename...");
    draw();
    retype("c");
    press(SDLK_RETURN);
    // No rescan comes before this check, so the list must show the new name as soon as the rename
    // returns.
    EXPECT_EQ(names(selection), (std::vector<std::string> { "b", "c" }));
    EXPECT_FALSE(fs::exists("worlds/a.quarrytide"));
    EXPECT_TRUE(shows("c"));

    // The file system refuses the move: the world was taken away meanwhile, or a link stands where
    // the new name would go. The reason shows and nothing moves.
    fs::create_symlink("nowhere", "worlds/ghost.quarrytide");
    // The link points to nothing, so a check that follows links finds the name free. It is the
    // move itself that must notice that something stands there and not replace it.
    openRowMenu("c");
    click("Rename...");
    draw();
    retype("ghost");
    press(SDLK_RETURN);
    draw();
    EXPECT_EQ(selection.getRenamingWorld(), "c");
    EXPECT_TRUE(shows("Name already in use.")) << ::testing::PrintToString(textStrings());
    // The new place lacks the world ending, and the rename still open in the screen now has no
    // source file. The reason is the system's own text for a missing file.
    fs::rename("worlds/c.quarrytide", "worlds/elsewhere");
    retype("e");
    press(SDLK_RETURN);
    draw();
    EXPECT_EQ(selection.getRenamingWorld(), "c");
    EXPECT_EQ(findText("Failed to rename the world: No such file or directory")->colour, Color::error);
    EXPECT_FALSE(fs::exists("worlds/e.quarrytide"));
    // Puts the world back and removes the link. The click on "b" ends the rename still open on
    // "c", and the look brings the list in line with the folder for the part below.
    fs::rename("worlds/elsewhere", "worlds/c.quarrytide");
    fs::remove("worlds/ghost.quarrytide");
    click("b");
    rescan(selection);

    // Clicking elsewhere ends a rename and leaves the file alone.
    openRowMenu("b");
    click("Rename...");
    draw();
    retype("d");
    // The click lands on another row while "d" is typed but not confirmed, so the typed name must
    // be dropped.
    click("c");
    selection.update();
    EXPECT_EQ(selection.getRenamingWorld(), "");
    EXPECT_EQ(selection.getRenameField(), nullptr);
    EXPECT_TRUE(fs::exists("worlds/b.quarrytide"));
    EXPECT_FALSE(fs::exists("worlds/d.quarrytide"));
}

TEST_F(WorldScreens, FileOperationsNeverReplaceAWorldNorLeaveAHalfCopy)
{
    storeWorld("a", survivalIndex(false, WorldAvatar::Blob));
    storeWorld("b", survivalIndex(false, WorldAvatar::Frog));
    const std::vector<unsigned char> before = readWholeBinaryFile("worlds/b.quarrytide");
    // The functions return an error code, compared here with the portable condition. An existing
    // target must give file_exists whether a world is moved or copied.
    EXPECT_EQ(renameWithoutReplacing("worlds/a.quarrytide", "worlds/b.quarrytide"), std::errc::file_exists);
    EXPECT_EQ(copyWorldFile("worlds/a.quarrytide", "worlds/b.quarrytide"), std::errc::file_exists);
    EXPECT_EQ(copyWorldFile("worlds/missing.quarrytide", "worlds/c.quarrytide"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(readWholeBinaryFile("worlds/b.quarrytide"), before);
    EXPECT_TRUE(fs::exists("worlds/a.quarrytide"));
    size_t files = 0;
    // The iterator leaves out just "." and "..", so a temporary with a leading dot would be
    // counted as well and make more than 2.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("worlds"))
        ++files;
    EXPECT_EQ(files, 2u) << "no temporary copy is left behind";

    fs::create_directories("worlds/dir.quarrytide/inner");
    writeWholeFile("worlds/dir.quarrytide/inner/x", "x");
    // No error code means success. A folder is copied with all it holds, as the file two levels
    // down shows.
    EXPECT_FALSE(copyWorldFile("worlds/dir.quarrytide", "worlds/dir2.quarrytide"));
    EXPECT_EQ(readWholeFile("worlds/dir2.quarrytide/inner/x"), "x");
}

// A clone whose program ended during it (a client killed) leaves its copy and a lock file that no
// one holds, or none at all: the first look at the folder removes them and logs it. A copy whose
// lock a running program holds stays: another client's (a child process here) and this one's
// own, made and not yet placed. So does a lock file under an hour old without its copy (a clone
// about to start); an older one goes.
TEST_F(WorldScreens, TheFirstLookRemovesTheCopiesOfClonesThatEndedAndKeepsThoseInProgress)
{
    storeWorld("a", survivalIndex(false, WorldAvatar::Blob));
    // 1 << 20 = 1048576 bytes, the size that the log line below must give. Its lock file exists
    // but no process holds it.
    writeWholeFile("worlds/.copy-killed.tmp", std::string(1 << 20, 'x'));
    writeWholeFile("worlds/.copy-killed.lock", "");
    // A copy that is a folder and has no lock file at all. Its one file holds one byte, hence "1
    // byte" in the log.
    fs::create_directories("worlds/.copy-early.tmp/inner");
    writeWholeFile("worlds/.copy-early.tmp/inner/x", "x");
    writeWholeFile("worlds/.copy-old.lock", "");
    // Two hours is past the limit of one hour, so this lock without a copy goes, while
    // ".copy-fresh.lock", written just now, stays.
    fs::last_write_time("worlds/.copy-old.lock", fs::file_time_type::clock::now() - std::chrono::hours(2));
    writeWholeFile("worlds/.copy-fresh.lock", "");
    writeWholeFile("worlds/.copy-other.tmp", "y");
    writeWholeFile("worlds/.copy-other.lock", "");
    WorldCopyProgress progress;
    WorldCopyTemporary own;
    // Stops between the two halves of a clone: the copy is made but not placed. While "own" lives,
    // the temporary must survive the looks that follow.
    ASSERT_FALSE(copyWorldToTemporary(getLocalWorldPath("a"), getLocalWorldPath("b"), progress, own));
    ASSERT_TRUE(fs::is_regular_file(own.getPath()));
    const auto left = [] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("worlds"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::string ownName = fs::path(own.getPath()).filename().string();
    // The lock has the copy's name with another ending: the 4 characters of ".tmp" are cut off and
    // ".lock" is put in their place.
    const std::string ownLock = ownName.substr(0, ownName.size() - 4) + ".lock";
    std::vector<std::string> expected { ".copy-fresh.lock", ".copy-other.lock", ".copy-other.tmp", "a.quarrytide",
        ownLock, ownName };
    // The temporary's name is generated, so its place among the others is not known in advance;
    // both sides are sorted.
    std::sort(expected.begin(), expected.end());
    {
        // The lock must be held before the selection opens, since the first look decides which
        // copies to remove.
        LockingChild other("worlds/.copy-other.lock");
        ASSERT_TRUE(other.locked);
        CaptureStdout output;
        WorldSelection& selection = openSelection();
        const std::string log = maskLogTimes(output.finish());
        EXPECT_EQ(names(selection), std::vector<std::string> { "a" }) << "no temporary is listed";
        EXPECT_EQ(left(), expected);
        EXPECT_NE(log.find("[INFO] Removed 'worlds/.copy-killed.tmp', the unfinished copy (1048576 bytes) of a clone "
                           "that did not end.\n"),
            std::string::npos)
            << log;
        EXPECT_NE(log.find("[INFO] Removed 'worlds/.copy-early.tmp', the unfinished copy (1 byte) of a clone that did "
                           "not end.\n"),
            std::string::npos)
            << log;
        rescan(selection);
        EXPECT_EQ(left(), expected) << "only the first look removes";
    }
    // The other client has ended (its lock went with it): the next list's first look removes its
    // copy.
    openSelection();
    std::erase(expected, ".copy-other.lock");
    std::erase(expected, ".copy-other.tmp");
    EXPECT_EQ(left(), expected);
    // Placing moves the temporary to its final name and takes its lock file away, so only the
    // fresh lock and the two worlds are left.
    ASSERT_FALSE(placeWorldCopy(own, getLocalWorldPath("b")));
    EXPECT_EQ(left(), (std::vector<std::string> { ".copy-fresh.lock", "a.quarrytide", "b.quarrytide" }));
}

TEST_F(WorldScreens, CreationChecksTheNameAndWritesOnlyTheIndexAtGenerationZero)
{
    storeWorld("taken", survivalIndex(false, WorldAvatar::Blob));
    Display::navPush<WorldSelection>();
    Display::navPush<WorldCreation>();
    auto& creation = static_cast<WorldCreation&>(*Display::getCurrent());
    EXPECT_TRUE(shows("Please enter a world name."));
    EXPECT_NE(creation.getCreationForm(), nullptr) << "the hidden page's form exists from the first layout";
    EXPECT_FALSE(creation.isAcceptable());
    // The avatar shown at the start is not fixed, so the test asks only that it be one of the
    // list.
    const auto& avatars = worldAvatarList;
    EXPECT_NE(std::find(avatars.begin(), avatars.end(), creation.getAvatar()), avatars.end());

    const struct {
        const char* name;
        const char* message;
    } refused[] = { { "taken", "Name already in use." }, { "a/b", "Slashes are not allowed." },
        { "a\\b", "Slashes are not allowed." }, { "  ", "Please enter a world name." } };
    for (const auto& c : refused) {
        retype(c.name);
        EXPECT_TRUE(shows(c.message)) << c.name;
        EXPECT_FALSE(creation.isAcceptable());
        // Return must be refused by the same check that disables the button, so the screen stays
        // on top.
        press(SDLK_RETURN);
        EXPECT_EQ(Display::getCurrent().get(), &creation);
    }
    // A name too long for a file name is refused before anything is written; at the limit it
    // is taken.
    retype(std::string(245, 'n'));
    EXPECT_TRUE(shows("The name is too long: at most 244 bytes.")) << ::testing::PrintToString(textStrings());
    press(SDLK_RETURN);
    EXPECT_EQ(Display::getCurrent().get(), &creation);
    // Counts everything in the folder: only "taken.quarrytide" is there, so the refused names
    // wrote nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator("worlds"), fs::directory_iterator()), 1);
    retype(std::string(244, 'n'));
    EXPECT_TRUE(creation.isAcceptable());
    retype("demo");
    EXPECT_TRUE(creation.isAcceptable());
    // Tab reaches the cheats switch; Space turns it on.
    press(SDLK_TAB);
    press(SDLK_SPACE);
    // Read before the click, because Create replaces this screen and the reference is then no
    // longer good.
    const WorldAvatar avatar = creation.getAvatar();
    click("Create");
    EXPECT_FALSE(topAs<WorldCreation>()) << "the creation screen is replaced";
    // The file as creation left it, before the open world saves into it.
    fs::copy_file("worlds/demo.quarrytide", "worlds/created.quarrytide");
    // Popping the world brings back the selection, since the creation screen was replaced and is
    // not underneath.
    leaveWorld();
    EXPECT_TRUE(topAs<WorldSelection>());

    std::vector<std::string> inner;
    // Reads the copy taken right after creation; the world's own file may hold more by now.
    const WorldIndex index = readIndex("created", &inner);
    EXPECT_EQ(inner, std::vector<std::string> { "windex.dat" });
    EXPECT_TRUE(index.areCheatsEnabled());
    EXPECT_EQ(index.getAvatar(), avatar);
    EXPECT_EQ(index.getWorldTypeId(), "main:survival");
}

TEST_F(WorldScreens, TheChosenTypesFormReplacesTheLastAndDecidesWhetherCreateIsEnabled)
{
    Display::navPush<WorldSelection>();
    Display::navPush<WorldCreation>();
    auto& creation = static_cast<WorldCreation&>(*Display::getCurrent());
    draw();
    auto* const survival = dynamic_cast<SurvivalWorldType::CreationForm*>(creation.getCreationForm());
    ASSERT_NE(survival, nullptr) << "the survival form is the first";
    type("demo");
    EXPECT_TRUE(creation.isAcceptable());
    // Changes the form's text directly, without keys or a redraw, so the check must look at the
    // form's present text.
    survival->getSeedText() = "not a number";
    EXPECT_FALSE(creation.isAcceptable());

    clickMaterial(Material::worldAdvanced);
    // Opens the list of types by the name of the chosen one, then picks another.
    click("Survival");
    click("Flat");
    draw();
    EXPECT_NE(dynamic_cast<FlatWorldType::CreationForm*>(creation.getCreationForm()), nullptr);
    // The bad seed went with the survival form, so the name alone decides again. The pointer to
    // that form is not used past this point.
    EXPECT_TRUE(creation.isAcceptable());
}

// What greys Create is read on the page shown: a reason standing on the other page is said under
// the pages, named by its page; one the page shown says itself is not said twice. A seed typed
// with more after its number is taken as the number, and its field says so.
TEST_F(WorldScreens, AReasonThatGreysCreateIsReadOnThePageShown)
{
    storeWorld("taken", survivalIndex(false, WorldAvatar::Blob));
    Display::navPush<WorldSelection>();
    Display::navPush<WorldCreation>();
    auto& creation = static_cast<WorldCreation&>(*Display::getCurrent());
    draw();
    auto* const survival = dynamic_cast<SurvivalWorldType::CreationForm*>(creation.getCreationForm());
    ASSERT_NE(survival, nullptr);
    const struct {
        const Material& page;
        std::string name;
        std::string seed;
        std::string line;
        bool acceptable;
    } cases[] = {
        { Material::worldBasics, "demo", "abc", "Advanced: The seed must be a number.", false },
        { Material::worldBasics, "demo", "18446744073709551616",
            "Advanced: The seed may be at most 18446744073709551615.", false },
        { Material::worldBasics, "taken", "abc", "Advanced: The seed must be a number.", false },
        { Material::worldBasics, "demo", "12abc", "", true },
        { Material::worldAdvanced, "taken", "42", "Basic: Name already in use.", false },
        { Material::worldAdvanced, "", "42", "Basic: Please enter a world name.", false },
        { Material::worldAdvanced, "demo", "abc", "", false },
        { Material::worldAdvanced, "demo", "42", "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.seed);
        // Each case starts from the basic page, whatever page the last one left, because the name
        // can be typed only there. The case's own page is opened last, once both values are in.
        clickMaterial(Material::worldBasics);
        press(SDLK_TAB); // the name field, first in the page's order
        retype(c.name);
        survival->getSeedText() = c.seed;
        clickMaterial(c.page);
        draw();
        EXPECT_EQ(creation.isAcceptable(), c.acceptable);
        EXPECT_EQ(creation.getHiddenRefusal(), c.line);
        if (!c.line.empty()) {
            const std::optional<RecordingGuiPainter::Draw> line = findText(c.line);
            ASSERT_TRUE(line) << ::testing::PrintToString(textStrings());
            EXPECT_EQ(line->colour, Color::error);
        }
    }
    // The seed's note, on its own page.
    survival->getSeedText() = "12abc";
    draw();
    const std::optional<RecordingGuiPainter::Draw> note = findText("The seed is 12; the rest is not used.");
    ASSERT_TRUE(note) << ::testing::PrintToString(textStrings());
    EXPECT_EQ(note->colour, Color::warning);
    // A warning does not disable Create: the world is made although the field holds more than a
    // number.
    click("Create");
    EXPECT_FALSE(topAs<WorldCreation>());
    leaveWorld();
    EXPECT_EQ(readIndex("demo").getWorldTypeId(), "main:survival");
}

TEST_F(WorldScreens, CreationMakesTheWorldsFolderFirst)
{
    Display::navPush<WorldSelection>();
    Display::navPush<WorldCreation>();
    draw();
    // The text goes in without a click, so the name field has the focus from the start. No worlds
    // folder exists yet at this point.
    type("fresh");
    press(SDLK_RETURN);
    leaveWorld();
    EXPECT_TRUE(fs::exists("worlds/fresh.quarrytide"));
    EXPECT_FALSE(readIndex("fresh").areCheatsEnabled());
}

// Failures the file system gives, made real for any user, root included: a link that stands where
// the new file would go (the name check follows it and finds nothing), a source taken away, a
// plain file where the worlds folder belongs.
TEST_F(WorldScreens, CreationAndCloningThatFailSayWhyAndLeaveWhatWasThere)
{
    storeWorld("src", survivalIndex(false, WorldAvatar::Frog));
    fs::create_symlink("nowhere", "worlds/ghost.quarrytide");

    Display::navPush<WorldSelection>();
    Display::navPush<WorldCreation>();
    draw();
    type("ghost");
    press(SDLK_RETURN);
    // The name check finds nothing behind the link, so the refusal comes from making the file, and
    // the system's reason is passed on.
    EXPECT_EQ(topMessage(), "Failed to create the world file: File exists");
    EXPECT_TRUE(fs::is_symlink("worlds/ghost.quarrytide")) << "what was there stays";
    click("OK");

    const struct {
        const char* what;
        // Runs after the name is typed and before Clone is clicked, so the screen has accepted its
        // input and the failure falls into the copy itself.
        std::function<void()> breakIt;
        const char* name;
        const char* message;
    } clones[] = {
        { "a link at the new name", [] {}, "ghost", "Failed to clone the world: File exists" },
        { "a source that is no longer a world", [] { writeWholeFile("worlds/src.quarrytide", "not a world"); },
            "broken", "Failed to open the new world after copying it." },
        { "the source gone", [] { fs::rename("worlds/src.quarrytide", "worlds/away"); }, "copy",
            "Failed to clone the world: No such file or directory" },
    };
    // The order matters: the first case needs the source whole, the second overwrites it and the
    // third moves it away, after which none is left.
    for (const auto& c : clones) {
        ASSERT_TRUE(topAs<WorldSelection>()) << c.what;
        // Pushed directly with an index made here, so the screen starts from a good source even
        // after the file on disk was spoiled.
        Display::navPush<WorldCloning>("src", survivalIndex(false, WorldAvatar::Frog));
        draw();
        type(c.name);
        c.breakIt();
        cloneAndWait();
        EXPECT_EQ(topMessage(), c.message) << c.what;
        click("OK");
    }
    EXPECT_TRUE(fs::is_symlink("worlds/ghost.quarrytide"));
    EXPECT_FALSE(fs::exists("worlds/copy.quarrytide"));
    EXPECT_FALSE(fs::exists("worlds/broken.quarrytide")) << "a copy that does not open is removed";

    // A plain file takes the folder's name, so making the folder must fail for any user, whatever
    // their rights.
    fs::remove_all("worlds");
    writeWholeFile("worlds", "not a folder");
    Display::navPush<WorldCreation>();
    draw();
    type("fresh");
    press(SDLK_RETURN);
    const std::string message = topMessage();
    // Only the fixed part is compared, since the reason after it comes from the system; the size
    // check makes sure that there is one.
    EXPECT_EQ(message.rfind("Failed to create the worlds folder: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Failed to create the worlds folder: ").size()) << "with the reason";
    EXPECT_EQ(readWholeFile("worlds"), "not a folder");
}

TEST_F(WorldScreens, CloningGivesTheCopyANewIdTheChosenAvatarAndCheatsAndLeavesTheSourceAlone)
{
    storeWorld("src", survivalIndex(false, WorldAvatar::Frog), { { "chunk.dat", { 1, 2, 3 } } });
    storeWorld("other", survivalIndex(false, WorldAvatar::Frog));
    // The whole file is kept for comparison, so even a changed byte in the source after the clone
    // would show.
    const std::vector<unsigned char> sourceBytes = readWholeBinaryFile("worlds/src.quarrytide");
    WorldSelection& selection = openSelection();
    click("src");
    clickMaterial(Material::clone);
    ASSERT_TRUE(topAs<WorldCloning>());
    EXPECT_TRUE(shows("Please enter a world name."));
    press(SDLK_RETURN);
    EXPECT_TRUE(topAs<WorldCloning>()) << "Return does nothing without a name";
    type("other");
    EXPECT_TRUE(shows("Name already in use."));
    click("Clone");
    EXPECT_TRUE(topAs<WorldCloning>()) << "Clone is disabled";
    // Clicks the text in the name field to give it the focus back after the click on the disabled
    // button; retype then replaces it.
    click("other");
    retype("copy");
    // Tab goes from the name field to the cheats switch and Space turns it on, so the copy differs
    // from its source in cheats as well as in the avatar chosen next.
    press(SDLK_TAB);
    press(SDLK_SPACE);
    clickMaterial(Material::diamondAvatar);
    cloneAndWait();
    EXPECT_EQ(topMessage(), "World successfully cloned.");

    std::vector<std::string> inner;
    const WorldIndex copy = readIndex("copy", &inner);
    const WorldIndex source = readIndex("src");
    EXPECT_NE(copy.getID(), source.getID());
    EXPECT_EQ(copy.getAvatar(), WorldAvatar::Diamond);
    EXPECT_TRUE(copy.areCheatsEnabled());
    EXPECT_FALSE(source.areCheatsEnabled());
    EXPECT_EQ(copy.getWorldTypeId(), "main:survival");
    // The order in which the store lists its names is not relied on. The copy must hold the
    // source's data next to the index.
    std::sort(inner.begin(), inner.end());
    EXPECT_EQ(inner, (std::vector<std::string> { "chunk.dat", "windex.dat" }));
    EXPECT_EQ(readWholeBinaryFile("worlds/src.quarrytide"), sourceBytes);
    // Reads the stored bytes, because the check is on how the version was written and not on the
    // decoded index. If the read fails, the vector stays too short and the size check stops the
    // test.
    const std::vector<unsigned char> copyIndex = [] {
        AtomicDataStore store;
        EXPECT_EQ(errorText(store.open(getLocalWorldPath("copy"), true)), "");
        std::vector<uint8_t> bytes;
        std::string error;
        foundOrError(store.read("windex.dat", bytes), error);
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    }();
    ASSERT_GE(copyIndex.size(), 8u);
    // Bytes 5 to 7 are the version, 0.0.14.
    EXPECT_EQ((std::vector<unsigned char>(copyIndex.begin() + 5, copyIndex.begin() + 8)),
        (std::vector<unsigned char> { 0, 0, 14 }));

    click("OK");
    rescan(selection);
    EXPECT_EQ(names(selection), (std::vector<std::string> { "copy", "other", "src" }));
}

// The copy runs on its own thread while the screen shows how far it has come; Cancel leaves it,
// and the copy stops at its next step and removes what it wrote: no world and no temporary file.
TEST_F(WorldScreens, ACopyInProgressShowsItsShareAndCancelLeavesNothingOfIt)
{
    // Bytes that do not compress: the world file is some steps of the copy long.
    std::vector<uint8_t> noise(3 * worldCopyStepBytes);
    // A fixed start gives the same bytes on each run. The product wraps modulo 2 to the power 32,
    // and the top 8 bits are taken because the low bits of such a generator repeat after few
    // steps.
    uint32_t state = 12345;
    for (uint8_t& byte : noise)
        byte = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    storeWorld("big", survivalIndex(false, WorldAvatar::Frog), { { "noise.dat", noise } });
    WorldSelection& selection = openSelection();
    // The first step goes; the copy then waits at the second.
    const auto looks = std::make_shared<std::atomic<int>>(0);
    // fetch_add gives the value before the addition: the first call gets 0 and lets the step go,
    // the second gets 1 and holds, as does each call after it.
    WorldCloning::copyHold = [looks] { return looks->fetch_add(1) > 0; };
    click("big");
    clickMaterial(Material::clone);
    auto& cloning = *topAs<WorldCloning>();
    type("copy");
    click("Clone");
    EXPECT_TRUE(cloning.isCloning());
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    // Polls until a share other than 0 is drawn; as the copy is held at its second step, that
    // share then stays still.
    while (line.empty() && std::chrono::steady_clock::now() < deadline) {
        cloning.fastUpdate();
        for (const std::string& text : textStrings())
            if (text.rfind("Copying world... ", 0) == 0 && text != "Copying world... 0%")
                line = text;
    }
    // stoi stops at the percent sign, so "Copying world... 30%" would give 30. Without a line the
    // value is -1 and the first check fails.
    const int share = line.empty() ? -1 : std::stoi(line.substr(std::string("Copying world... ").size()));
    EXPECT_GT(share, 0) << line;
    EXPECT_LT(share, 100) << line;
    EXPECT_FALSE(shows("Clone")) << "the form gave way to the progress";
    EXPECT_FALSE(fs::exists("worlds/copy.quarrytide"));

    click("Cancel");
    EXPECT_EQ(topAs<WorldSelection>(), &selection);
    // Cleared only after Cancel: without the hold the copy could have run to its end before it was
    // told to stop.
    WorldCloning::copyHold = nullptr;
    const auto worldFiles = [] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator("worlds"))
            found.push_back(entry.path().filename().string());
        return found;
    };
    // The cancelled copy ends on its own thread, so its file may still be there for a moment. The
    // wait shares the deadline set above.
    while (worldFiles().size() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(worldFiles(), std::vector<std::string> { "big.quarrytide" }) << "the stopped copy removed its file";
}

TEST_F(WorldScreens, CheatsOnTheSourceStayOnAndAnUnreadableSourceIsNotCloned)
{
    storeWorld("cheater", survivalIndex(true, WorldAvatar::Frog));
    std::vector<uint8_t> old = encode(survivalIndex(false, WorldAvatar::Frog));
    old[7] = 9;
    storeFile("old.quarrytide", { { "windex.dat", old } });
    openSelection();
    openRowMenu("cheater");
    click("Clone...");
    // The form offers no choice when the source already has cheats, and the copy must carry them
    // over.
    EXPECT_TRUE(shows("Already enabled."));
    type("copy");
    cloneAndWait();
    EXPECT_TRUE(readIndex("copy").areCheatsEnabled());
    click("OK");

    openRowMenu("old");
    // The index of another version was not decoded, so the form is not opened and the list's own
    // reason is shown.
    click("Clone...");
    EXPECT_EQ(topMessage(), "This world is for version 0.0.9 (you have 0.0.14)");
}

TEST_F(WorldScreens, TrashingMovesTheWorldToTheTrashOrSaysWhyNot)
{
    const char* const saved = std::getenv("XDG_DATA_HOME");
    // Copied into a string because setenv may overwrite the text that getenv points to. After
    // that, "saved" is only tested for null.
    const std::string previous = saved ? saved : "";
    // The trash lies under XDG_DATA_HOME, so this sends the worlds into the temporary folder and
    // not into the trash of the user who runs the test.
    setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
    storeWorld("gone", survivalIndex(false, WorldAvatar::Frog));
    storeWorld("doomed", survivalIndex(false, WorldAvatar::Frog));
    WorldSelection& selection = openSelection();
    openRowMenu("doomed");
    click("Delete...");
    EXPECT_TRUE(shows("Move to trash?"));
    EXPECT_TRUE(shows("Do you want to move the world 'doomed' to the trash?"));
    click("Move to trash");
    EXPECT_EQ(Display::getCurrent().get(), &selection);
    EXPECT_FALSE(fs::exists("worlds/doomed.quarrytide"));
    std::vector<std::string> trashed;
    for (const auto& entry : fs::directory_iterator(temp.path() / "data/Trash/files"))
        trashed.push_back(entry.path().filename().string());
    ASSERT_EQ(trashed.size(), 1u);
    // Only the beginning is compared, which leaves the trash free to add something to the name.
    EXPECT_EQ(trashed[0].rfind("doomed.quarrytide", 0), 0u) << trashed[0];

    openRowMenu("gone");
    click("Delete...");
    // The file vanishes while the question is open, so the failure comes from the move and not
    // from the list.
    fs::remove("worlds/gone.quarrytide");
    click("Move to trash");
    EXPECT_EQ(topMessage(), "Failed to move to trash: No such file or directory");
    click("OK");

    // The trash cannot be made: its folder would be inside a plain file.
    storeWorld("kept", survivalIndex(false, WorldAvatar::Frog));
    writeWholeFile(temp.path() / "plain", "");
    // The path leads through a plain file, so making any folder below it fails with "Not a
    // directory", for root too.
    setenv("XDG_DATA_HOME", (temp.path() / "plain" / "data").c_str(), 1);
    rescan(selection);
    openRowMenu("kept");
    click("Delete...");
    click("Move to trash");
    EXPECT_EQ(topMessage(), "Failed to move to trash: Not a directory");
    EXPECT_TRUE(fs::exists("worlds/kept.quarrytide"));
    // A variable that was not set is removed again and not left empty, since the two are different
    // states of the environment.
    if (saved)
        setenv("XDG_DATA_HOME", previous.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

} // namespace quarrytide
