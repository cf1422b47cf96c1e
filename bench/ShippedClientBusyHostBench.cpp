// The shipped client as a player meets it on a host without a GPU driver, idle and busy: Mesa's
// software driver with empty caches (the pipeline cache and the driver's shader cache), the
// validation layer on, a flat grassland world at view distance 4 opened from the command line.
// Run it under xvfb-run with QUARRYTIDE_BENCH_SHIPPED_CLIENT set, one case per process
// (scripts/busy-host-client.sh runs the four and prints the figures); it reads the client's log
// lines as they come and stamps them on arrival.
//
//  - resize:loadingScreen/busy:0 shrinks the window to 800 x 600 (xdotool) once the world's
//    loading screen stands (the world opened, not yet shown) and grows it back 3 s later, then
//    lets the world be shown; resize:preloader/busy:0 does the same on the asset loading screen.
//    longestGapS is the longest time between two presented frames from the shrink until 10 s
//    after the growth (target: under 1 s).
//  - quit:afterPreloading/busy:1 sends SIGTERM 3 s after "Preloading complete", quit:inWorld/busy:1
//    1 s after "The world is shown", each with the client and two busy loops per core on the
//    same cores (the first half of the host's). quitS is the time from the signal to the process's
//    end (target: under 5 s, exit code 0).
//
// Every case also reports validationMessages (the validation layer's warnings and errors and any
// crash in the log; target 0) and exitCode.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "storage/AtomicDataStore.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"

namespace quarrytide {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Case { ResizeOnLoadingScreen, ResizeOnPreloader, QuitAfterPreloading, QuitInWorld };

// A flat grassland world with nothing but its index, which the client fills as it opens it.
bool writeFlatWorld(const std::filesystem::path& file)
{
    if (!AtomicDataStore::create(file.string()))
        return false;
    AtomicDataStore store;
    if (!store.open(file.string(), true))
        return false;
    WorldIndex index = WorldIndex::create(false, WorldAvatar::Quarrytide);
    index.setSettings("main:flat", *FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands));
    AtomicDataStore::FileMap files;
    index.serialize(files["windex.dat"]);
    return static_cast<bool>(store.update(files, 1));
}

// A line of the client's output and when it came.
struct Line {
    Clock::time_point at;
    std::string text;
};

// The client's process, its standard output and error read line by line on a thread of its own.
class ClientProcess {
public:
    ClientProcess(
        const std::filesystem::path& directory, const std::vector<std::string>& arguments, const cpu_set_t& cores)
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            sched_setaffinity(0, sizeof cores, &cores);
            dup2(pipeEnds[1], STDOUT_FILENO);
            dup2(pipeEnds[1], STDERR_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            if (chdir(directory.c_str()) != 0)
                _exit(127);
            std::vector<char*> argv;
            std::vector<std::string> words = arguments;
            words.insert(words.begin(), QUARRYTIDE_CLIENT_PATH);
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execv(QUARRYTIDE_CLIENT_PATH, argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        output = pipeEnds[0];
        reader = std::thread([this] { read(); });
    }

    ~ClientProcess()
    {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitForEnd(10s);
        }
        if (reader.joinable())
            reader.join();
        if (output >= 0)
            close(output);
    }

    bool isRunning() const { return pid > 0 && !ended; }
    pid_t getPid() const { return pid; }

    // The first line holding the text, waited for until the deadline; none after it.
    std::optional<Line> waitFor(const std::string& text, Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            {
                const std::lock_guard lock(mutex);
                for (const Line& line : lines)
                    if (line.text.find(text) != std::string::npos)
                        return line;
            }
            if (hasEnded())
                return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

    // Whether the process has ended (reaped here); its exit code then.
    bool hasEnded()
    {
        if (ended)
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid)
            return false;
        ended = true;
        endedAt = Clock::now();
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    bool waitForEnd(Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        while (!hasEnded() && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return ended;
    }

    std::vector<Line> takeLines()
    {
        const std::lock_guard lock(mutex);
        return lines;
    }

    Clock::time_point endedAt;
    int exitCode = -1;

private:
    void read()
    {
        std::string partial;
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(output, buffer, sizeof buffer);
            if (count <= 0)
                return;
            const auto now = Clock::now();
            partial.append(buffer, static_cast<size_t>(count));
            for (size_t end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
                const std::lock_guard lock(mutex);
                lines.push_back({ now, partial.substr(0, end) });
                partial.erase(0, end + 1);
            }
        }
    }

    pid_t pid = -1;
    int output = -1;
    bool ended = false;
    std::thread reader;
    std::mutex mutex;
    std::vector<Line> lines;
};

// Two busy loops on each of the cores, at the client's priority, for as long as the object lives.
class BusyLoops {
public:
    explicit BusyLoops(const std::vector<int>& cores)
    {
        for (const int core : cores)
            for (int loop = 0; loop < 2; ++loop) {
                const pid_t child = fork();
                if (child == 0) {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(core, &one);
                    sched_setaffinity(0, sizeof one, &one);
                    volatile uint64_t spin = 0;
                    for (;;)
                        spin = spin + 1;
                }
                children.push_back(child);
            }
    }
    ~BusyLoops()
    {
        for (const pid_t child : children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> children;
};

// Sets the size of every window of the process through the X server, as a window manager would.
bool resizeWindowsOf(pid_t pid, int width, int height)
{
    const std::string command = "for window in $(xdotool search --pid " + std::to_string(pid)
        + "); do xdotool windowsize $window " + std::to_string(width) + " " + std::to_string(height) + "; done";
    return std::system(command.c_str()) == 0;
}

// The size of the process's window as the X server has it; none when it has no window.
std::optional<std::pair<int, int>> windowSizeOf(pid_t pid)
{
    const std::string command
        = "xdotool getwindowgeometry $(xdotool search --pid " + std::to_string(pid) + " | head -1) 2>/dev/null";
    FILE* const read = popen(command.c_str(), "r");
    if (!read)
        return std::nullopt;
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, read))
        text += buffer;
    pclose(read);
    const size_t at = text.find("Geometry: ");
    int width = 0;
    int height = 0;
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "Geometry: %dx%d", &width, &height) != 2)
        return std::nullopt;
    return std::pair { width, height };
}

// The longest time between two presented frames, or between the start and the first one, from
// `from` to `until`.
double longestGapSeconds(const std::vector<Line>& lines, Clock::time_point from, Clock::time_point until)
{
    Clock::time_point last = from;
    double longest = 0.0;
    for (const Line& line : lines) {
        if (line.at < from || line.at > until || line.text.find("] Presented ") == std::string::npos)
            continue;
        longest = std::max(longest, std::chrono::duration<double>(line.at - last).count());
        last = line.at;
    }
    return std::max(longest, std::chrono::duration<double>(until - last).count());
}

int validationMessages(const std::vector<Line>& lines)
{
    int count = 0;
    for (const Line& line : lines) {
        const bool vulkan = line.text.find("[Vulkan]") != std::string::npos
            && (line.text.find("WARN") != std::string::npos || line.text.find("ERROR") != std::string::npos);
        count += vulkan || line.text.find("CRASH") != std::string::npos ? 1 : 0;
    }
    return count;
}

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void BM_ShippedClientOnSlowHost(benchmark::State& state)
{
    const auto which = static_cast<Case>(state.range(0));
    if (!std::getenv("QUARRYTIDE_BENCH_SHIPPED_CLIENT")) {
        state.SkipWithError("set QUARRYTIDE_BENCH_SHIPPED_CLIENT (scripts/busy-host-client.sh runs it)");
        return;
    }
    const std::filesystem::path work
        = std::filesystem::temp_directory_path() / ("quarrytide-shipped-client-" + std::to_string(getpid()));
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work / "cache");
    std::ofstream(work / "quarrytide-client.conf")
        << "validationLayers=on\nhorizontalViewDistance=4\nverticalViewDistance=4\n";
    if (!writeFlatWorld(work / "flat.quarrytide")) {
        state.SkipWithError("the world could not be written");
        return;
    }
    setenv("MESA_SHADER_CACHE_DIR", (work / "cache" / "mesa").c_str(), 1);
    setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    setenv("QUARRYTIDE_LOG_PRESENTED_FRAMES", "1", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    // The client's cores: the first half of the host's, with two busy loops each when busy.
    const bool busy = which == Case::QuitAfterPreloading || which == Case::QuitInWorld;
    std::vector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core = 0; core < std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2); ++core) {
        cores.push_back(core);
        CPU_SET(core, &set);
    }
    for (auto _ : state) {
        std::optional<BusyLoops> loops;
        if (busy)
            loops.emplace(cores);
        ClientProcess client(work, { "--singleplayer", (work / "flat.quarrytide").string() }, set);
        const auto started = Clock::now();
        double longestGap = -1.0;
        double quitSeconds = -1.0;
        switch (which) {
        case Case::ResizeOnLoadingScreen:
        case Case::ResizeOnPreloader: {
            // The asset loading screen stands from the first frame; the world's once preloading is
            // complete and the world opened (its render targets are made then).
            const std::string standing = which == Case::ResizeOnPreloader ? "] Presented " : "World render targets: ";
            if (!client.waitFor(standing, 10min)) {
                state.SkipWithError("the loading screen never stood");
                break;
            }
            if (which == Case::ResizeOnLoadingScreen && client.waitFor("The world is shown", 0s)) {
                state.SkipWithError("the world was shown before the loading screen could be resized");
                break;
            }
            const std::optional<std::pair<int, int>> size = windowSizeOf(client.getPid());
            if (!size) {
                state.SkipWithError("the window's size could not be read (is xdotool there?)");
                break;
            }
            const auto shrunk = Clock::now();
            resizeWindowsOf(client.getPid(), 800, 600);
            std::this_thread::sleep_for(3s);
            resizeWindowsOf(client.getPid(), size->first, size->second);
            const auto grown = Clock::now();
            std::this_thread::sleep_for(10s);
            longestGap = longestGapSeconds(client.takeLines(), shrunk, grown + 10s);
            client.waitFor("The world is shown", 10min);
            kill(client.getPid(), SIGTERM);
            client.waitForEnd(5min);
            break;
        }
        case Case::QuitAfterPreloading:
        case Case::QuitInWorld: {
            const bool inWorld = which == Case::QuitInWorld;
            const std::optional<Line> mark
                = client.waitFor(inWorld ? "The world is shown" : "Preloading complete", 20min);
            if (!mark) {
                state.SkipWithError("the client never got there");
                break;
            }
            std::this_thread::sleep_until(mark->at + (inWorld ? 1s : 3s));
            const auto signalled = Clock::now();
            kill(client.getPid(), SIGTERM);
            if (client.waitForEnd(10min))
                quitSeconds = secondsBetween(signalled, client.endedAt);
            break;
        }
        }
        if (!client.waitForEnd(5min))
            kill(client.getPid(), SIGKILL);
        client.waitForEnd(1min);
        const std::vector<Line> lines = client.takeLines();
        state.counters["longestGapS"] = longestGap;
        state.counters["quitS"] = quitSeconds;
        state.counters["exitCode"] = client.exitCode;
        state.counters["validationMessages"] = validationMessages(lines);
        state.counters["runS"] = secondsBetween(started, client.endedAt);
        if (const char* const keep = std::getenv("QUARRYTIDE_BENCH_SHIPPED_CLIENT_LOG")) {
            std::ofstream log(keep, std::ios::app);
            for (const Line& line : lines)
                log << secondsBetween(started, line.at) << " " << line.text << "\n";
        }
    }
    std::filesystem::remove_all(work);
}

} // namespace

BENCHMARK(BM_ShippedClientOnSlowHost)
    ->ArgName("case")
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace quarrytide
