#pragma once
// The client's first screen, pushed by the main loop before it handles the first event. Its first
// frame makes the world display's model layouts and starts one loader thread (waited for when the
// window's run ends in order; a program that ends leaves a task in progress to its process's end),
// which runs the loading tasks one after another; every frame draws the window icon and a progress bar. The
// frame that sees every task counted logs the completion report and hands over to the client (the
// function it was made with), which puts the main menu in its place and opens a world named on the
// command line. Escape or closing the window while it loads ends the program.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screens/Display.h"

namespace quarrytide {

class PreloaderDisplay : public Display {
public:
    using Task = std::function<void(std::atomic<uint32_t>&)>;

    // For tests that run the client whole: while the file this variable names exists, the loader
    // thread waits before its first task, and neither a quit nor the screen's end lets it go.
    static constexpr const char* loadingHoldFileVariable = "QUARRYTIDE_TEST_HOOK_HOLD_LOADING_WHILE_EXISTS";

    // The task list and the counter, shared by the screen, its loader thread and whoever must
    // outlive both: the main thread counts GPU uploads after the screen may be gone, and the
    // thread still runs its last task when the last count replaces the screen.
    struct Loading {
        // Written only before the loader thread starts.
        std::vector<Task> tasks;
        std::atomic<uint32_t> progress { 0 };
        // Set when the screen goes: the thread runs no further task.
        std::atomic<bool> abandoned { false };
        std::atomic<bool> threadStarted { false };
        std::atomic<bool> threadEnded { false };

        // Returns once the loader thread has returned from its last task, at once when none was
        // started. Whatever the tasks use (the graphics context, the art loader) must live until then.
        void waitForThread() const;
    };

    // loadStart is the moment the report's load time counts from (the session's start).
    explicit PreloaderDisplay(std::function<void()> onFinished = {}, std::vector<Task> tasks = {},
        std::chrono::steady_clock::time_point loadStart = std::chrono::steady_clock::now());
    // Abandons the loading; a running task finishes on its own thread.
    ~PreloaderDisplay() override;

    void draw(FrameLoop& frame) override;
    // Its progress moves by itself, at the loader's pace.
    Redraw redraw() const override { return Redraw::AtRefresh; }
    void update() override { }

    uint32_t getProgress() const { return loading->progress.load(); }
    size_t getTaskCount() const { return loading->tasks.size(); }
    bool hasStarted() const { return threadStarted; }
    bool isFinished() const { return finished; }
    const std::shared_ptr<Loading>& getLoading() const { return loading; }

    // The width of the bar's filled part, in GUI units, for progress of count tasks.
    static int filledWidth(uint32_t progress, size_t count);
    // The loading screen's frame: the window icon in the middle and the progress bar below it.
    // The world display shows the same while it enters a world.
    static void drawProgressFrame(FrameLoop& frame, uint32_t progress, size_t count, const std::string& line = {});
    // The thirteen lines logged when loading is complete, each ended by a newline.
    static std::string makeReport(uint64_t vramBytes, double loadSeconds);

private:
    void startLoading(FrameLoop& frame);
    void finish(FrameLoop& frame);

    std::shared_ptr<Loading> loading;
    std::function<void()> onFinished;
    std::chrono::steady_clock::time_point loadStart;
    bool threadStarted = false;
    bool finished = false;
};

} // namespace quarrytide
