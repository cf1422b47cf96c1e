// The world list in real frames on Mesa's software driver: while a world file is being read the
// screen keeps presenting frames, and the world whose index inflates to a gigabyte shows the
// refusal of its kind in its row once the read is done.

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "render/FrameLoop.h"
#include "screens/LocalWorlds.h"
#include "screens/WorldListScanner.h"
#include "screens/WorldSelection.h"
#include "storage/AtomicDataStore.h"
#include "support/GpuContextTest.h"
#include "support/HangGuard.h"
#include "support/HostileFiles.h"
#include "support/ResultText.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "world/WorldIndex.h"

namespace quarrytide {

namespace {
namespace fs = std::filesystem;

// The ASSERT macros leave just this function on failure, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well. The file must be created before the store can open it.
void storeWorld(const std::string& name)
{
    const std::string path = getLocalWorldPath(name);
    ASSERT_EQ(errorText(AtomicDataStore::create(path)), "");
    AtomicDataStore store;
    ASSERT_EQ(errorText(store.open(path, true)), "");
    std::vector<uint8_t> index;
    WorldIndex::create(false, WorldAvatar::Frog).serialize(index);
    ASSERT_EQ(errorText(store.update({ { "windex.dat", index } }, 1)), "");
}

// Holds the list's reader before its first world until it is let go.
class ReadGate {
public:
    // The hook captures this gate, so it must be set and cleared within the gate's life. wait_for
    // gives the mutex up while it waits, which lets isHolding and letGo run meanwhile; hangGuard
    // bounds the wait.
    ReadGate()
    {
        WorldListScanner::beforeEachRead = [this](const std::string&) {
            std::unique_lock lock(mutex);
            ++arrivals;
            changed.notify_all();
            changed.wait_for(lock, hangGuard, [this] { return open; });
        };
    }
    // Opens the gate before the hook goes, so that a reader still waiting is woken even when the
    // test ends early at a failed assertion.
    ~ReadGate()
    {
        letGo();
        WorldListScanner::beforeEachRead = nullptr;
    }
    bool isHolding()
    {
        const std::lock_guard lock(mutex);
        return arrivals > 0 && !open;
    }
    void letGo()
    {
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int arrivals = 0;
    bool open = false;
};
} // namespace

class WorldListGpu : public WidgetGpuTest {
protected:
    TempDir temp;
    ScopedWorkingDirectory inTemp { temp.path() };
};

TEST_F(WorldListGpu, FramesArePresentedWhileAWorldIsReadAndAGigabyteIndexIsMarked)
{
    fs::create_directories(worldsFolder);
    ASSERT_NO_FATAL_FAILURE(storeWorld("sound"));
    ASSERT_NO_FATAL_FAILURE(storeWorld("hostile"));
    // The world is stored sound first and only its index data is then swapped for 1 << 30 =
    // 1073741824 zero bytes once inflated, so the index alone is at fault.
    ASSERT_NO_FATAL_FAILURE(
        replaceStoredData(getLocalWorldPath("hostile"), "windex.dat", zeroStream(uint64_t(1) << 30)));

    // Set up before the screen is pushed, so that the screen's first look at the folder already
    // meets the gate.
    ReadGate gate;
    Display::navPush<WorldSelection>();
    auto& selection = static_cast<WorldSelection&>(*Display::getCurrent());
    ASSERT_TRUE(drawFramesUntil(*frames, [&] { return gate.isHolding(); }));
    const uint64_t framesBefore = FrameLoop::getFrameCounter();
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(drawOneFrame(*frames));
        selection.update();
    }
    // The counter is unsigned and read before the three frames, so the difference is at least 3 if
    // each of them was presented.
    EXPECT_GE(FrameLoop::getFrameCounter() - framesBefore, 3u) << "frames were presented while a world was read";
    EXPECT_TRUE(gate.isHolding());
    EXPECT_TRUE(selection.isScanning());
    EXPECT_TRUE(selection.getEntries().empty());

    gate.letGo();
    // The entries stay empty until an update takes the finished list, so the update belongs inside
    // the condition that is polled.
    ASSERT_TRUE(drawFramesUntil(*frames, [&] {
        selection.update();
        return !selection.getEntries().empty();
    }));
    ASSERT_EQ(selection.getEntries().size(), 2u);
    // Entries are in name order, so "hostile" comes before "sound".
    const WorldSelection::WorldListEntry& hostile = selection.getEntries()[0];
    EXPECT_EQ(hostile.name, "hostile");
    EXPECT_EQ(hostile.error, WorldIndex::fileKind.tooLargeText());
    EXPECT_FALSE(hostile.index);
    EXPECT_EQ(selection.getEntries()[1].error, "");
    // The row shows the refusal in the error colour, wrapped at spaces.
    RecordingGuiPainter painter(selection.getWindowSize(), selection.getScale());
    selection.drawPartial(painter);
    // The refusal may be drawn as several texts or with line breaks. Joining the pieces with
    // spaces and turning each break into a space gives back the unwrapped sentence to compare.
    std::string shown;
    for (const RecordingGuiPainter::Draw& draw : painter.getDraws())
        if (draw.kind == RecordingGuiPainter::Kind::Text && draw.colour == Color::error)
            shown += (shown.empty() ? "" : " ") + draw.text;
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    EXPECT_EQ(shown, WorldIndex::fileKind.tooLargeText());
    ASSERT_TRUE(drawOneFrame(*frames));
}

} // namespace quarrytide
