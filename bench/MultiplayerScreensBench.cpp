// The server list on the main thread: building it over 50 saved logins (the screen, its first
// layout and drawing, which make the 50 rows and start their pings on threads of their own), and
// the frame's CPU side, laid out and drawn through the recording painter, while the 50 rows wait
// for a server that never answers.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BenchShortMode.h"
#include "BenchStoreData.h"
#include "BenchWidgetTree.h"
#include "net/ServerSession.h"
#include "net/Socket.h"
#include "render/RecordingGuiPainter.h"
#include "screens/ServerSelection.h"

namespace quarrytide {

namespace {
constexpr int savedLogins = 50;

// servers.dat in a directory of its own holding 50 logins to the address, for the benchmark's
// length.
class FiftyLogins {
public:
    explicit FiftyLogins(const std::string& address)
        : saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(directory.path());
        initServerSessionTable();
        for (int user = 0; user < savedLogins; ++user)
            setServerSession(address, "user" + std::to_string(user), UserDB::SessionID {});
    }
    ~FiftyLogins() { std::filesystem::current_path(saved); }

private:
    benchStore::BenchDirectory directory;
    std::filesystem::path saved;
};

// One frame of the screen as the widget display lays it out and draws it.
void drawFrame(ServerSelection& screen, RecordingGuiPainter& painter)
{
    painter.clearDraws();
    screen.drawPartial(painter);
    benchmark::DoNotOptimize(painter.getDraws().data());
}
} // namespace

static void BM_ServerListBuiltOverFiftySavedLogins(benchmark::State& state)
{
    fillBenchGlyphsIfEmpty();
    // Nothing listens there: each ping fails at once and its thread ends.
    const FiftyLogins logins("127.0.0.1:1");
    RecordingGuiPainter painter({ 320, 180 });
    for (auto _ : state) {
        ServerSelection screen;
        drawFrame(screen, painter);
    }
    state.SetLabel("target <= 2 ms on the main thread");
}
BENCHMARK(BM_ServerListBuiltOverFiftySavedLogins)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchShort::iterations(100));

static void BM_ServerListFrameWhileFiftyPingsWait(benchmark::State& state)
{
    fillBenchGlyphsIfEmpty();
    // A server that takes the connections and never answers: every ping stays pending.
    const Result<int> listened = listenSocket("127.0.0.1:0");
    if (!listened) {
        state.SkipWithError(listened.error().c_str());
        return;
    }
    const int listening = *listened;
    const FiftyLogins logins("127.0.0.1:" + std::to_string(localPort(listening)));
    RecordingGuiPainter painter({ 320, 180 });
    ServerSelection screen;
    drawFrame(screen, painter);
    for (auto _ : state) {
        screen.update();
        drawFrame(screen, painter);
    }
    state.counters["draws"] = static_cast<double>(painter.getDraws().size());
    state.SetLabel("target <= 1 ms a frame");
    ::close(listening);
}
BENCHMARK(BM_ServerListFrameWhileFiftyPingsWait)->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
