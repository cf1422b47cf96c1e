// The server list when its file was found damaged at the start: the file was moved aside, and a
// line under the list says what became of it until a fresh list is saved.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "foundation/Color.h"
#include "net/ServerSession.h"
#include "screens/MultiplayerDriver.h"
#include "screens/ServerSelection.h"

namespace quarrytide {

namespace {
class DamagedServerList : public MultiplayerScreenTest { };
} // namespace

TEST_F(DamagedServerList, TheListSaysWhatBecameOfTheDamagedFileUntilAFreshListIsSaved)
{
    Display::navPush<ServerSelection>();
    const auto noticeShown = [&] {
        const std::vector<std::string> shown = labels();
        return std::any_of(
            shown.begin(), shown.end(), [](const std::string& text) { return text.rfind("The server list", 0) == 0; });
    };
    EXPECT_FALSE(noticeShown()) << "a sound list says nothing";
    Display::navPop();

    // Zeros, as a crash may leave a file.
    writeWholeFile(dir / "servers.dat", std::string(4096, '\0'));
    {
        CaptureStdout quiet;
        initServerSessionTable();
    }
    Display::navPush<ServerSelection>();
    const std::string told = "The server list 'servers.dat' is damaged (4092 bytes follow its last entry); it was "
                             "kept as 'servers.dat.damaged', and the list starts empty.";
    EXPECT_TRUE(noticeShown());
    std::string drawn;
    for (const RecordingGuiPainter::Draw& draw : texts()) {
        if (draw.colour != Color::warning)
            continue;
        drawn += (drawn.empty() ? "" : " ") + draw.text;
        EXPECT_GE(draw.pos.x, 0) << draw.text;
        EXPECT_LE(draw.pos.x + draw.size.x, 320) << draw.text;
        EXPECT_LE(draw.pos.y + draw.size.y, 240) << draw.text;
    }
    // The line wraps at spaces to the list's width.
    std::replace(drawn.begin(), drawn.end(), '\n', ' ');
    EXPECT_EQ(drawn, told);

    // A login saves a fresh list in the damaged one's place: the line goes from the list shown.
    setServerSession("127.0.0.1:1", "alice", {});
    EXPECT_FALSE(noticeShown());
}

} // namespace quarrytide
