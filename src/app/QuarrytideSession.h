#pragma once
// A run of the engine library: a client, a dedicated server or the developer tool. A launcher
// stores one session object in `quarrytide` and calls start(), which performs the start-up every
// kind shares, the kind's own run(), and the shared shutdown.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Async.h"

namespace quarrytide {

class QuarrytideSession {
public:
    std::vector<std::string> args;
    std::chrono::steady_clock::time_point startTime {};

    virtual int run() = 0;
    virtual ~QuarrytideSession() = default;
    // Looks at args before anything else is done, so that a refusal is the first thing the
    // operator reads: false, after saying why, when the session must not start (exit code 1).
    // Base: every argument is taken.
    virtual bool acceptArguments() { return true; }
    virtual std::string getSessionTypeName() = 0;
    // How the worker pool stands beside the main thread. Base: at its priority.
    virtual WorkerPriority getWorkerPriority() { return WorkerPriority::SameAsStarter; }
    // Whether run() meets blocks, items, machines or any other registered kind, which start()
    // then registers first. Base: it does.
    virtual bool usesRegisteredKinds() { return true; }
    // Whether the process ends with the session: once run() has returned, the background writers
    // have finished and the log and standard streams are written out, the process ends at once
    // with run()'s code, leaving its idle workers and its memory to the system instead of joining
    // and tearing them down one by one. Base: no, start() returns after the shared shutdown.
    virtual bool endsProcessWithSession() { return false; }

    int start(int argc, char** argv);
};

class QuarrytideClient : public QuarrytideSession {
public:
    int run() override;
    // A command line the client cannot follow is logged and dropped: the client goes on at the
    // main menu.
    bool acceptArguments() override;
    std::string getSessionTypeName() override { return "client"; }

    // The frame loop on the main thread; called by run() only. False when the loop could not
    // start (no window). A test's session drives the loop itself in its place.
    virtual bool mainLoop();
    // Called once by the preloading screen after it has made the main menu current.
    void onPreloadingFinished();
    // The process's last step once the program has ended (ClientWindowRun::endProgram), after the
    // log is written out: the process ends with the code at once, taking every thread it still has
    // with it. A test's session adds its own verdict.
    [[noreturn]] virtual void endProcess(int code);
    // The main thread draws every frame the player sees; the workers' loads, generation and
    // encoding give way to it on a busy host, and to a software rasteriser's threads, which
    // inherit the main thread's priority.
    WorkerPriority getWorkerPriority() override { return WorkerPriority::BelowStarter; }
};

class QuarrytideServer : public QuarrytideSession {
public:
    int run() override;
    // None or "--init" (further words ignored); anything else is refused on standard error.
    bool acceptArguments() override;
    std::string getSessionTypeName() override { return "server"; }
    // The main thread runs the world, whose every tick the players wait for; the workers' loads,
    // generation and commits give way to it on a busy host.
    WorkerPriority getWorkerPriority() override { return WorkerPriority::BelowStarter; }
};

class QuarrytideDevTool : public QuarrytideSession {
public:
    int run() override;
    // A known command word with its number of arguments; otherwise logs why (with the
    // command's usage) and refuses.
    bool acceptArguments() override;
    std::string getSessionTypeName() override { return "devtool"; }
    // Only the commands that look into a world's contents do: those on a store's files and names
    // alone start without registering every kind.
    bool usesRegisteredKinds() override;
    // A command has made everything it wrote whole before it returns (a commit has synced the
    // world file), so nothing is left to the shutdown but idle workers.
    bool endsProcessWithSession() override { return true; }
};

// The one session of the process; whatever it holds at exit is deleted.
extern std::unique_ptr<QuarrytideSession> quarrytide;

} // namespace quarrytide
