#pragma once
// The client's first screen, pushed by the main loop before it handles the first event. Its first
// frame makes the world display's model layouts and starts one loader thread, which runs the
// loading tasks one after another; it draws the window icon and a progress bar, and once every
// task has counted itself hands over to the client (the function it was made with), which opens a
// world named on the command line. It stays as the bottom screen.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "screens/Display.h"

namespace quarrytide {

class GraphicsContext;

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
    size_t getTaskCount() const { return tasks.size(); }
    bool isFinished() const { return finished; }

private:
    void startLoading(GraphicsContext& context);

    std::function<void()> onFinished;
    // Written only before the loader thread starts.
    std::vector<Task> tasks;
    bool threadStarted = false;
    std::atomic<bool> stopping { false };
    std::thread loader;
    bool finished = false;
};

}  // namespace quarrytide
