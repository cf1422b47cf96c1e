#pragma once
// One sandboxed Lua 5.3 interpreter that runs design scripts and offers native callables to them
// as global functions with fixed, typed signatures. Scripts get only the base, table, string and
// math libraries (without dofile, loadfile and load) and load only text chunks.
//
// No Lua error ever crosses a C++ frame of ours: a bound function checks its argument count and
// types, logs what is wrong and answers nil; every Lua operation that may raise while C++ objects
// are alive runs under a protected call; a C++ exception from a callable is caught, logged naming
// the function and answered with nil. Used by one thread at a time.
//
// A run (one execFromFile or execFromString, with every script it pulls in through use_script)
// has a budget: a number of steps, which are Lua instructions plus the work that bound functions
// report through charge, and a number of bytes, which are the Lua heap plus what bound functions
// hold for the script through reserve. Past either, the run ends with a Lua error whose message
// says which budget ran out, after the name of the bound function whose memory passed it
// ("name(): the script needed more ..."); a script cannot catch its way past it: pcall and xpcall
// hand a failed run's error on, and every further step or allocation fails again. Work that
// library functions do in C, where no instruction is counted, is charged too: a step per 16 bytes
// the Lua heap grows by, the length of string.rep's result, every step of pattern matching, every
// element that table.insert, table.remove and table.move shift, every value string.byte and
// table.unpack return, and a collection's heap. What a bound call copies out of Lua counts as
// bytes for as long as the call runs: its text arguments and every entry of its table arguments.
// Scripts cannot set finalizers (a metatable with __gc is refused), which would run outside the
// budget, and the state closes under its memory cap. A script file is read whole before it runs,
// no larger than maxScriptFileBytes.
//
// What a run makes the log say is held back too: at most 32 lines (each charged a step per byte),
// then a count of the lines left out; print and debug text is cut to 256 bytes.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "blocks/IBlockSpriteDesigner.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/RGBABytes.h"
#include "foundation/ThreadClock.h"

struct lua_State;
struct lua_Debug;

namespace quarrytide {

class ScriptEngine : public IScriptEngine {
public:
    // The Lua integers of the colour globals.
    static constexpr int transparent = 0;
    static constexpr int white = -1;
    static constexpr int black = -16777216;

    // The native side of one registered function.
    class AbstractCallWrapper {
    public:
        explicit AbstractCallWrapper(std::string functionName)
            : functionName(std::move(functionName))
        {
        }
        // Performs one call from Lua; returns the number of results left on the stack.
        virtual int implementCall() = 0;
        virtual ~AbstractCallWrapper() = default;
        const std::string& getName() const { return functionName; }

    protected:
        const std::string functionName;
    };

    template <typename R, typename... Args> class ConcreteCallWrapper;

    struct Budget {
        uint64_t steps = 0;
        size_t bytes = 0;
        // The CPU time of the running thread a run may take, 0 for no limit. Steps do not count
        // the work of a single instruction (comparing two long strings, a call with a great many
        // arguments), so this ends what the steps cannot.
        int64_t cpuMilliseconds = 0;
    };
    // The game's own design scripts take at most 1.6 million steps, 0.4 MiB and a few
    // milliseconds: the budget leaves them sixty times the steps and room for one sprite of the
    // largest size, and ends a runaway script within a second or two of work, well inside a
    // server's memory even with a script loading on every worker; a script whose single
    // instructions do long work ends after 20 s of CPU time.
    static constexpr Budget defaultBudget { 100'000'000, size_t(128) << 20, 20'000 };

    // Opens the four libraries, sets TRANSPARENT, WHITE and BLACK and registers the built-ins
    // color_from_rgba, color_from_rgb, use_script and get_side_name.
    ScriptEngine();
    // Closes the Lua state before the wrappers go, so no closure outlives its wrapper.
    ~ScriptEngine() override;
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Registers fn as the global function name; a second registration replaces the first.
    template <typename R, typename... Args>
    void addFunc(std::string name, std::type_identity_t<std::function<R(Args...)>> fn)
    {
        registerWrapper(name, std::make_unique<ConcreteCallWrapper<R, Args...>>(*this, name, std::move(fn)));
    }

    void push(int value) override;
    void push(RGBABytes color);
    void push(const std::string& text) override;
    void push(std::nullptr_t);
    void setGlobal(const std::string& name) override;

    // Each reads the value at the stack index without popping it: an int or colour only from a
    // Lua integer (its low 32 bits), a text from a string or a number. False leaves the target
    // unchanged.
    bool read(int& value, int index);
    bool read(RGBABytes& color, int index);
    bool read(std::string& text, int index);
    // Reads a table whose values are all Lua integers; for int keys the keys must be integers
    // too. Anything that is not a table fails without being iterated.
    bool read(std::unordered_map<std::string, int>& map, int index);
    bool read(std::unordered_map<int, int>& map, int index);

    // The top value read as text (empty when it is neither string nor number), then popped.
    template <typename T> T pop();

    // Compile a text chunk (precompiled chunks are refused) from the file or the source and run
    // it with every result kept. On false the error message is on top of the stack.
    bool execFromFile(const std::string& path);
    bool execFromString(const std::string& source);

    // The budget of the runs that start from now on.
    void setBudget(Budget limits) { budget = limits; }
    // Counts work a bound function did (voxels it touched, for instance) as steps of the run.
    void charge(uint64_t steps);
    // Holds bytes of the run's memory budget for something a bound function keeps for the script
    // (a sprite): false, with the run set to fail at once, when they do not fit. release gives
    // them back when the script lets the thing go.
    bool reserve(size_t bytes);
    void release(size_t bytes);
    // reserve for what the bound call that runs holds only until it returns (a copy of an
    // argument, a buffer); given back then. Outside a call it holds nothing and answers true.
    bool reserveForCall(size_t bytes);
    // Makes the running script fail with this reason as soon as the bound function that calls it
    // returns, like a Lua error raised by the script itself.
    void fail(std::string reason);

    // True once the running script must end: a budget ran out or a bound function failed it.
    bool hasFailed() const { return !usage.failure.empty(); }
    // The steps the running script may still take (all of them outside a run).
    uint64_t stepsLeft() const;
    // The engine that owns the state.
    static ScriptEngine& of(lua_State* state);
    // Raises the failure of the running script as a Lua error from a library function.
    static int raiseFailure(lua_State* state);
    // Writes text a script asked to show (perhaps the start of a longer one, of fullSize bytes) as
    // one debug line, cut to maxShownBytes.
    static void logScriptText(std::string_view text, size_t fullSize);
    // A text that came from a script (a name, a state, an error it raised), escaped and cut to the
    // limit, as a log line shows it: "<start>... (N more bytes)" when it is longer.
    static std::string shownText(std::string_view text, size_t limit = maxShownBytes);

    static constexpr size_t maxShownBytes = 256;
    // The most of a script's error message that a log line shows.
    static constexpr size_t maxShownErrorBytes = 1024;
    // The longest name use_script takes: the name of a file below the scripts folder.
    static constexpr size_t maxScriptNameBytes = 1024;
    // The largest script file a run loads: the game's own are a few KiB.
    static constexpr size_t maxScriptFileBytes = size_t(1) << 20;
    static constexpr int maxLogLinesPerRun = 32;
    // Heap growth charged as one step: the C work of a library function (copying, case mapping,
    // concatenating) is roughly proportional to the bytes it makes.
    static constexpr size_t bytesPerStep = 16;

    // The steps and the bytes at most (Lua heap and reserved) used by the last run.
    uint64_t stepsUsed() const { return usage.steps; }
    size_t peakBytes() const { return usage.peakBytes; }
    // The warnings and errors the last run logged, those held back included.
    uint64_t problemLines() const { return logGate.problems; }

    // The number of values on the stack: during a call, the arguments passed.
    int stackSize() const;
    // Results of a bound call; each returns the number of values pushed.
    int pushResult(int value);
    int pushResult(RGBABytes color);
    int pushResult(const char* text);
    int pushResult(glm::ivec3 value);
    // A failed call answers nil.
    int pushFailure();

    // The one native function behind every registered function.
    static int luaCallback(lua_State* state);

    // False for a file name under a folder that would leave it: one with a ".." component or a
    // leading "/".
    static bool staysInFolder(const std::string& name);

private:
    // The bound call that runs, saved while a nested one runs: the function's name (null while
    // a chunk that use_script runs is between calls of its own) and the bytes held for it.
    struct CallFrame {
        const std::string* name = nullptr;
        size_t bytes = 0;
        bool active = false;
    };
    // Holds back the log lines of a run past the first few and charges each line's bytes.
    class RunLogGate : public Log::ILineFilter {
    public:
        explicit RunLogGate(ScriptEngine& engine)
            : engine(engine)
        {
        }
        bool admitLine(size_t bytes, Log::LineKind kind) override;

        int admitted = 0;
        uint64_t heldBack = 0;
        uint64_t problems = 0;

    private:
        ScriptEngine& engine;
    };

    struct Usage {
        bool running = false;
        // While the state closes nothing may grow.
        bool closing = false;
        uint64_t steps = 0;
        // The running thread's CPU time since the run began.
        ThreadClock cpuTime;
        size_t heapBytes = 0;
        size_t reservedBytes = 0;
        size_t peakBytes = 0;
        // Why the run must end, once a budget has run out or a bound function failed it.
        std::string failure;
        CallFrame call;
    };

    static void* allocate(void* engine, void* block, size_t oldSize, size_t newSize);
    // Enter and leave a bound call of the function: its bytes are given back as it ends.
    CallFrame beginCall(const std::string& name);
    void endCall(CallFrame outer);
    // Reads the file of a chunk, no larger than maxScriptFileBytes, whose text starts at start:
    // false, with the reason on top of the stack, when it cannot be read or is larger.
    bool readScriptFile(const char* path, std::vector<uint8_t>& bytes, size_t& start);
    static void countSteps(lua_State* state, lua_Debug* debug);
    // Runs a chunk from the file, or else from the text; a run begins unless one is going on.
    bool exec(const char* path, const char* text, size_t size);
    std::string budgetFailure(const char* what) const;
    bool withinBytes(size_t extra) const;
    void notePeak();
    void registerWrapper(const std::string& name, std::unique_ptr<AbstractCallWrapper> wrapper);
    template <typename Map> bool readTable(Map& map, int index);
    // Whether the value at the index is a string or a number.
    bool isText(int index) const;
    // The error value at the index as a message: its text, or else the kind of value a script
    // raised ("the script raised a table value as its error, not a message").
    std::string errorMessage(int index);
    bool readKey(std::string& key, int index);
    bool readKey(int& key, int index);
    void useScript(const std::string& name);

    Budget budget = defaultBudget;
    Usage usage;
    RunLogGate logGate { *this };
    lua_State* luaState = nullptr;
    std::unordered_map<std::string, std::unique_ptr<AbstractCallWrapper>> callWrappers;
};

template <> std::string ScriptEngine::pop<std::string>();

template <typename R, typename... Args> class ScriptEngine::ConcreteCallWrapper : public AbstractCallWrapper {
public:
    ConcreteCallWrapper(ScriptEngine& engine, std::string functionName, std::function<R(Args...)> function)
        : AbstractCallWrapper(std::move(functionName))
        , engine(engine)
        , function(std::move(function))
    {
    }

    int implementCall() override
    {
        constexpr int expected = static_cast<int>(sizeof...(Args));
        try {
            const int received = engine.stackSize();
            if (received != expected) {
                Log::error(formatString(
                    "ScriptEngine: '$+' expects exactly $+ arguments, $+ received", functionName, expected, received));
            }
            std::tuple<std::decay_t<Args>...> values;
            if (!readArguments(values, std::index_sequence_for<Args...> {})) {
                // An argument whose copy did not fit the budget has failed the run, which says so.
                if (!engine.hasFailed())
                    Log::error(formatString("ScriptEngine: Invalid argument types passed to '$+'.", functionName));
                return engine.pushFailure();
            }
            if constexpr (std::is_void_v<R>) {
                std::apply(function, std::move(values));
                return 0;
            } else {
                return engine.pushResult(std::apply(function, std::move(values)));
            }
        } catch (const std::exception& error) {
            Log::error(formatString("ScriptEngine: '$+' failed: $+", functionName, escapeOutsideText(error.what())));
        } catch (...) {
            Log::error(formatString("ScriptEngine: '$+' failed.", functionName));
        }
        return engine.pushFailure();
    }

private:
    // Reads from stack index 1 on and stops at the first value that does not convert.
    template <typename Tuple, size_t... I> bool readArguments(Tuple& values, std::index_sequence<I...>)
    {
        (void)values;
        return (engine.read(std::get<I>(values), static_cast<int>(I) + 1) && ...);
    }

    ScriptEngine& engine;
    std::function<R(Args...)> function;
};

} // namespace quarrytide
