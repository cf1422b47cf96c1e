#pragma once
// Writes small files whole (replaceFile) on a background thread, so that the thread that asks
// never waits for the disk: it hands over the new bytes and goes on. The bytes of a path handed
// over while an earlier write of it still waits replace those, so a burst of changes costs one
// write with the latest bytes; writes run one at a time, and a file always ends holding the last
// bytes handed over for it.
//
// The thread is one of the process's background threads (backgroundThreads()), started when
// something is handed over and ending once nothing is left to write. The session's end joins it
// after its last write, so nothing handed over is lost by a program that ends in order. Any
// thread but the background threads themselves may hand over bytes.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/TestHold.h"

namespace quarrytide {

class BackgroundFileWriter {
public:
    // Told, on the writing thread, of a write that failed: the path and why.
    using FailureReport = std::function<void(const std::string& path, const std::string& error)>;

    explicit BackgroundFileWriter(FailureReport onFailure);
    // Waits for the writes handed over.
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    // Hands over the file's new bytes and returns at once. Without a thread to write them (none
    // could be started), they are written before the call returns.
    void write(const std::string& path, std::string bytes);
    // Returns once nothing handed over is left to write: each write has been made or has failed.
    // For callers that must find the file on disk; never the window's or a world's thread.
    void waitUntilWritten();
    // While it says so, the thread waits before it takes the next file to write, so that what is
    // handed over meanwhile folds into that write; a stop of the background threads ends the
    // wait. A test looks at the program while the writes are held. No setting reaches it.
    void setHold(TestHold hold);

private:
    void writeUntilNothingIsLeft();

    const FailureReport onFailure;
    std::mutex mutex;
    std::condition_variable finished;
    // Paths in the order they were first handed over, each with its latest bytes.
    std::vector<std::pair<std::string, std::string>> pending;
    bool writing = false;
    TestHold hold;
};

} // namespace quarrytide
