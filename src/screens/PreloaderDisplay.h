#pragma once
// The client's first screen, pushed by the main loop before it handles the first event. It runs
// its loading tasks one after another on one loader thread, draws the window icon and a progress
// bar, and once every task has counted itself hands over to the client (the function it was made
// with), which opens a world named on the command line. It stays as the bottom screen.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "screens/Display.h"

namespace quarrytide {

class PreloaderDisplay : public Display {
public:
    using Task = std::function<void(std::atomic<uint32_t>&)>;

    explicit PreloaderDisplay(std::function<void()> onFinished = {}, std::vector<Task> tasks = {});
    ~PreloaderDisplay() override;

    void draw(FrameLoop& frame) override;
    void update() override;

    // The tasks completed so far. It outlives every screen: uploads that the main thread finishes
    // later count on it even when the screen has gone.
    static std::atomic<uint32_t> progress;
    size_t getTaskCount() const { return taskCount; }
    bool isFinished() const { return finished; }

private:
    std::function<void()> onFinished;
    size_t taskCount = 0;
    std::atomic<bool> stopping { false };
    std::thread loader;
    bool finished = false;
};

}  // namespace quarrytide
