#include "blocks/ScriptEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <lua.hpp>

#include "blocks/ScriptSandbox.h"
#include "foundation/Side.h"
#include "foundation/Utilities.h"

namespace quarrytide {

namespace {
// Lua raises its errors with longjmp, which would skip the destructors of every C++ frame in
// between. The functions below are the only places where such errors may start, and each runs
// under lua_pcall, with nothing but Lua's own data in its frame.

// Converts its argument to text (a number to its Lua form) and returns it.
int toTextProtected(lua_State* state)
{
    lua_tolstring(state, 1, nullptr);
    lua_settop(state, 1);
    return 1;
}

// Pushes the NUL-terminated text its light userdata points to.
int pushTextProtected(lua_State* state)
{
    lua_pushstring(state, static_cast<const char*>(lua_touserdata(state, 1)));
    return 1;
}

// Stores argument 1 in the global named by the light userdata of argument 2.
int setGlobalProtected(lua_State* state)
{
    const char* name = static_cast<const char*>(lua_touserdata(state, 2));
    lua_settop(state, 1);
    lua_setglobal(state, name);
    return 0;
}

struct LuaChunkSource {
    const char* name = nullptr; // the chunk's name in Lua's messages: "@" and a file's path, or the text
    const char* text = nullptr;
    size_t size = 0;
};

// Compiles a text chunk (never a precompiled one) and runs it, keeping every result.
int runChunkProtected(lua_State* state)
{
    const LuaChunkSource& source = *static_cast<const LuaChunkSource*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    const int status = luaL_loadbufferx(state, source.text, source.size, source.name, "t");
    if (status != LUA_OK)
        return lua_error(state);
    lua_call(state, 0, LUA_MULTRET);
    return lua_gettop(state);
}

// Runs a chunk under a protected call; answers lua_pcall's status, and on an error the message
// is on top of the stack.
int runLuaChunk(lua_State* state, const LuaChunkSource& source)
{
    if (!lua_checkstack(state, 2))
        return LUA_ERRMEM;
    lua_pushcfunction(state, runChunkProtected);
    lua_pushlightuserdata(state, const_cast<LuaChunkSource*>(&source));
    return lua_pcall(state, 1, LUA_MULTRET, 0);
}

// Raises the text as a Lua error, prefixed with the position in the script that level names
// the way Lua prefixes the errors of a script. Nothing of C++ lives in the caller's frame.
int raiseAt(lua_State* state, int level, const char* text, size_t size)
{
    luaL_where(state, level);
    lua_pushlstring(state, text, size);
    lua_concat(state, 2);
    return lua_error(state);
}

// An error outside every protected call: only running out of memory while the engine is set up
// or publishes values can get here.
int onUnprotectedLuaError(lua_State* state)
{
    const char* message = lua_tostring(state, -1);
    crash(formatString("ScriptEngine: unprotected Lua error: $+", message ? message : "(no message)"));
}

RGBABytes scriptColorFromWord(uint32_t word)
{
    return { static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
        static_cast<uint8_t>(word >> 24) };
}

int scriptWordFromColor(RGBABytes color)
{
    return static_cast<int>(
        uint32_t(color.r) | uint32_t(color.g) << 8 | uint32_t(color.b) << 16 | uint32_t(color.a) << 24);
}

RGBABytes scriptColorFromRGBA(int r, int g, int b, int a)
{
    return { static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a) };
}

const char* scriptSideName(int side)
{
    if (static_cast<unsigned>(side) < Side::all.size())
        return Side { side }.name();
    Log::error(formatString("get_side_name() called with invalid side number '$+'.", side));
    return "<invalid>";
}

bool nameLeavesFolder(const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}
// How many Lua instructions pass between two looks at the step budget.
constexpr int stepsPerHook = 1000;

std::string mebibytes(size_t bytes) { return formatString("$+ MiB", bytes >> 20); }
} // namespace

ScriptEngine::ScriptEngine()
    : luaState(lua_newstate(allocate, this))
{
    if (!luaState)
        crash("ScriptEngine: could not create a Lua state");
    lua_atpanic(luaState, onUnprotectedLuaError);
    const std::pair<const char*, lua_CFunction> libraries[] = {
        { "_G", luaopen_base },
        { LUA_TABLIBNAME, luaopen_table },
        { LUA_STRLIBNAME, luaopen_string },
        { LUA_MATHLIBNAME, luaopen_math },
    };
    for (const auto& [name, open] : libraries) {
        luaL_requiref(luaState, name, open, 1);
        lua_settop(luaState, 0);
    }
    // The base library can load further chunks, from files or as bytecode; scripts load nothing
    // but what use_script runs.
    for (const char* loader : { "dofile", "loadfile", "load" }) {
        lua_pushnil(luaState);
        setGlobal(loader);
    }
    installSandboxLibrary(luaState);
    installPatternFunctions(luaState);
    lua_sethook(luaState, countSteps, LUA_MASKCOUNT, stepsPerHook);
    const std::pair<const char*, int> colors[]
        = { { "TRANSPARENT", transparent }, { "WHITE", white }, { "BLACK", black } };
    for (const auto& [name, value] : colors) {
        push(value);
        setGlobal(name);
    }
    addFunc<RGBABytes, int, int, int, int>("color_from_rgba", scriptColorFromRGBA);
    addFunc<RGBABytes, int, int, int>(
        "color_from_rgb", [](int r, int g, int b) { return scriptColorFromRGBA(r, g, b, 255); });
    addFunc<void, std::string>("use_script", [this](const std::string& name) { useScript(name); });
    addFunc<const char*, int>("get_side_name", scriptSideName);
}

ScriptEngine::~ScriptEngine()
{
    usage.closing = true;
    lua_close(luaState);
    callWrappers.clear();
}

void ScriptEngine::registerWrapper(const std::string& name, std::unique_ptr<AbstractCallWrapper> wrapper)
{
    // Closures point at the map's slot, whose address never changes, not at the wrapper: a
    // closure that a script kept from before a second registration reaches the new function
    // instead of a destroyed one.
    std::unique_ptr<AbstractCallWrapper>& slot = callWrappers[name];
    slot = std::move(wrapper);
    lua_pushlightuserdata(luaState, &slot);
    lua_pushlightuserdata(luaState, this);
    lua_pushcclosure(luaState, luaCallback, 2);
    setGlobal(name);
}

int ScriptEngine::luaCallback(lua_State* state)
{
    auto& slot = *static_cast<std::unique_ptr<AbstractCallWrapper>*>(lua_touserdata(state, lua_upvalueindex(1)));
    ScriptEngine& engine = *static_cast<ScriptEngine*>(lua_touserdata(state, lua_upvalueindex(2)));
    const CallFrame outer = engine.beginCall(slot->getName());
    const int results = slot->implementCall();
    engine.endCall(outer);
    // The call is over and its C++ objects are gone, so a failure it set may now raise.
    if (!engine.usage.failure.empty())
        return raiseAt(state, 1, engine.usage.failure.data(), engine.usage.failure.size());
    return results;
}

void* ScriptEngine::allocate(void* userData, void* block, size_t oldSize, size_t newSize)
{
    ScriptEngine& engine = *static_cast<ScriptEngine*>(userData);
    Usage& usage = engine.usage;
    // Without a block, oldSize names the kind of object Lua asks for rather than a size.
    const size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        usage.heapBytes -= held;
        return nullptr;
    }
    // A running script gets nothing past its budget, and nothing more once it has failed. Lua
    // answers a refused request with a memory error, or the library function that asked with an
    // error of its own; either way the run fails with the budget as its reason.
    if (newSize > held && usage.closing)
        return nullptr;
    if (usage.running && newSize > held) {
        if (usage.failure.empty() && !engine.withinBytes(newSize - held))
            usage.failure = engine.budgetFailure("memory");
        if (!usage.failure.empty())
            return nullptr;
        engine.charge((newSize - held + bytesPerStep - 1) / bytesPerStep);
    }
    void* grown = std::realloc(block, newSize);
    if (!grown)
        return nullptr;
    usage.heapBytes = usage.heapBytes - held + newSize;
    engine.notePeak();
    return grown;
}

void ScriptEngine::countSteps(lua_State* state, lua_Debug*)
{
    void* userData = nullptr;
    lua_getallocf(state, &userData);
    ScriptEngine& engine = *static_cast<ScriptEngine*>(userData);
    Usage& usage = engine.usage;
    if (!usage.running)
        return;
    usage.steps += stepsPerHook;
    if (usage.failure.empty() && usage.steps > engine.budget.steps)
        usage.failure = engine.budgetFailure("steps");
    const int64_t cpuLimit = engine.budget.cpuMilliseconds;
    if (usage.failure.empty() && cpuLimit > 0 && usage.cpuTime.getDuration() > cpuLimit * 1'000'000)
        usage.failure = engine.budgetFailure("time");
    // Raised again at every look, so a script that catches the error cannot run on.
    if (!usage.failure.empty())
        raiseAt(state, 0, usage.failure.data(), usage.failure.size());
}

ScriptEngine::CallFrame ScriptEngine::beginCall(const std::string& name)
{
    return std::exchange(usage.call, CallFrame { &name, 0, true });
}

void ScriptEngine::endCall(CallFrame outer)
{
    release(usage.call.bytes);
    usage.call = outer;
}

bool ScriptEngine::reserveForCall(size_t bytes)
{
    if (!usage.call.active)
        return true;
    if (!reserve(bytes))
        return false;
    usage.call.bytes += bytes;
    return true;
}

bool ScriptEngine::withinBytes(size_t extra) const
{
    const size_t used = usage.heapBytes + usage.reservedBytes;
    return used <= budget.bytes && extra <= budget.bytes - used;
}

void ScriptEngine::notePeak() { usage.peakBytes = std::max(usage.peakBytes, usage.heapBytes + usage.reservedBytes); }

std::string ScriptEngine::budgetFailure(const char* what) const
{
    if (std::string_view(what) == "steps")
        return formatString("the script ran past its budget of $+ steps", budget.steps);
    if (std::string_view(what) == "time")
        return formatString("the script ran past its budget of $+ ms of CPU time", budget.cpuMilliseconds);
    const std::string reason
        = formatString("the script needed more than its budget of $+ of memory", mebibytes(budget.bytes));
    // Memory that a bound call asked for is that function's: the script's author learns which.
    if (usage.call.name)
        return formatString("$+(): $+", *usage.call.name, reason);
    return reason;
}

void ScriptEngine::charge(uint64_t steps)
{
    if (!usage.running)
        return;
    usage.steps += steps;
    if (usage.failure.empty() && usage.steps > budget.steps)
        usage.failure = budgetFailure("steps");
}

bool ScriptEngine::reserve(size_t bytes)
{
    if (usage.running && !withinBytes(bytes)) {
        if (usage.failure.empty())
            usage.failure = budgetFailure("memory");
        return false;
    }
    usage.reservedBytes += bytes;
    notePeak();
    return true;
}

uint64_t ScriptEngine::stepsLeft() const
{
    if (!usage.running)
        return UINT64_MAX;
    return usage.steps < budget.steps ? budget.steps - usage.steps : 0;
}

ScriptEngine& ScriptEngine::of(lua_State* state)
{
    void* userData = nullptr;
    lua_getallocf(state, &userData);
    return *static_cast<ScriptEngine*>(userData);
}

int ScriptEngine::raiseFailure(lua_State* state)
{
    const std::string& failure = of(state).usage.failure;
    return raiseAt(state, 1, failure.data(), failure.size());
}

void ScriptEngine::logScriptText(std::string_view text, size_t fullSize)
{
    text = text.substr(0, maxShownBytes);
    std::string shown = escapeOutsideText(std::string(text));
    if (fullSize > text.size())
        shown += formatString("... ($+ more bytes)", fullSize - text.size());
    Log::debug(formatString("[Design script] $+", shown));
}

std::string ScriptEngine::shownText(std::string_view text, size_t limit)
{
    std::string shown = escapeOutsideText(std::string(text.substr(0, limit)));
    if (text.size() > limit)
        shown += formatString("... ($+ more bytes)", text.size() - limit);
    return shown;
}

bool ScriptEngine::RunLogGate::admitLine(size_t bytes, Log::LineKind kind)
{
    engine.charge(bytes);
    if (kind == Log::LineKind::Problem)
        ++problems;
    if (admitted < maxLogLinesPerRun) {
        ++admitted;
        return true;
    }
    ++heldBack;
    return false;
}

void ScriptEngine::release(size_t bytes) { usage.reservedBytes -= std::min(bytes, usage.reservedBytes); }

void ScriptEngine::fail(std::string reason)
{
    if (usage.running && usage.failure.empty())
        usage.failure = std::move(reason);
}

void ScriptEngine::push(int value) { lua_pushinteger(luaState, value); }

void ScriptEngine::push(RGBABytes color) { push(scriptWordFromColor(color)); }

void ScriptEngine::push(const std::string& text) { lua_pushstring(luaState, text.c_str()); }

void ScriptEngine::push(std::nullptr_t) { lua_pushnil(luaState); }

void ScriptEngine::setGlobal(const std::string& name)
{
    if (!lua_checkstack(luaState, 2)) {
        lua_pop(luaState, 1);
        Log::error(formatString("ScriptEngine: no room to set the global '$+'.", name));
        return;
    }
    lua_pushcfunction(luaState, setGlobalProtected);
    lua_insert(luaState, -2);
    lua_pushlightuserdata(luaState, const_cast<char*>(name.c_str()));
    if (lua_pcall(luaState, 2, 0, 0) != LUA_OK) {
        Log::error(formatString("ScriptEngine: setting the global '$+' failed: $+", name, pop<std::string>()));
    }
}

bool ScriptEngine::read(int& value, int index)
{
    if (!lua_isinteger(luaState, index))
        return false;
    // The low 32 bits, two's complement: 4294967297 reads as 1.
    value = static_cast<int>(static_cast<uint32_t>(lua_tointegerx(luaState, index, nullptr)));
    return true;
}

bool ScriptEngine::read(RGBABytes& color, int index)
{
    int word = 0;
    if (!read(word, index))
        return false;
    color = scriptColorFromWord(static_cast<uint32_t>(word));
    return true;
}

bool ScriptEngine::read(std::string& text, int index)
{
    const int type = lua_type(luaState, index);
    if (type == LUA_TSTRING) {
        size_t length = 0;
        const char* bytes = lua_tolstring(luaState, index, &length);
        length = strnlen(bytes, length);
        // A copy past the string's own buffer is memory of the call.
        if (length >= sizeof(std::string) && !reserveForCall(length + 1))
            return false;
        text.assign(bytes, length);
        return true;
    }
    if (type != LUA_TNUMBER || !lua_checkstack(luaState, 2))
        return false;
    // A number becomes its text on a copy, so the value at the index (perhaps a table key that
    // lua_next continues from) stays a number.
    const int absolute = lua_absindex(luaState, index);
    lua_pushcfunction(luaState, toTextProtected);
    lua_pushvalue(luaState, absolute);
    if (lua_pcall(luaState, 1, 1, 0) != LUA_OK) {
        lua_pop(luaState, 1);
        return false;
    }
    size_t length = 0;
    const char* bytes = lua_tolstring(luaState, -1, &length);
    text.assign(bytes, strnlen(bytes, length));
    lua_pop(luaState, 1);
    return true;
}

bool ScriptEngine::readKey(std::string& key, int index)
{
    // A key that is neither string nor number names the empty entry.
    read(key, index);
    return true;
}

bool ScriptEngine::readKey(int& key, int index) { return read(key, index); }

template <typename Map> bool ScriptEngine::readTable(Map& map, int index)
{
    // An entry of the map: its node (the pair, the link and the cached hash, in a block of the
    // heap with its header) and its bucket.
    constexpr size_t entryBytes = sizeof(typename Map::value_type) + 2 * sizeof(void*) + 16 + sizeof(void*);
    if (lua_type(luaState, index) != LUA_TTABLE || !lua_checkstack(luaState, 3))
        return false;
    const int table = lua_absindex(luaState, index);
    bool readAll = true;
    lua_pushnil(luaState);
    while (lua_next(luaState, table) != 0) {
        typename Map::key_type key {};
        int value = 0;
        charge(1);
        if (!reserveForCall(entryBytes)) {
            // The table is left half walked: the key lua_next would continue from goes too.
            lua_pop(luaState, 2);
            return false;
        }
        const bool keyRead = readKey(key, -2);
        const bool valueRead = read(value, -1);
        if (keyRead)
            map[key] = value;
        readAll = readAll && keyRead && valueRead;
        lua_pop(luaState, 1);
        if (hasFailed()) {
            lua_pop(luaState, 1);
            return false;
        }
    }
    return readAll;
}

bool ScriptEngine::read(std::unordered_map<std::string, int>& map, int index) { return readTable(map, index); }

bool ScriptEngine::read(std::unordered_map<int, int>& map, int index) { return readTable(map, index); }

template <> std::string ScriptEngine::pop<std::string>()
{
    std::string text;
    if (lua_gettop(luaState) == 0)
        return text;
    read(text, -1);
    lua_pop(luaState, 1);
    return text;
}

bool ScriptEngine::execFromFile(const std::string& path) { return exec(path.c_str(), nullptr, 0); }

bool ScriptEngine::execFromString(const std::string& source) { return exec(nullptr, source.c_str(), source.size()); }

bool ScriptEngine::readScriptFile(const char* path, std::vector<uint8_t>& bytes, size_t& start)
{
    errno = 0;
    const FileReadResult result = readFileWithin(path, maxScriptFileBytes, bytes);
    const int error = errno;
    if (result == FileReadResult::TooLarge) {
        pushResult(formatString(
            "cannot read $+: it is larger than $+ KiB, the most a script may be", path, maxScriptFileBytes >> 10)
                       .c_str());
        return false;
    }
    if (result == FileReadResult::NotRegular) {
        pushResult(formatString("cannot read $+: it $+", path, notRegularFileText).c_str());
        return false;
    }
    if (result == FileReadResult::Failed) {
        pushResult(formatString(
            "cannot open $+: $+", path, error != 0 ? std::strerror(error) : "it is not a file that can be read")
                       .c_str());
        return false;
    }
    // A script that use_script runs is held by that call until it has run.
    if (!reserveForCall(bytes.size())) {
        pushResult(usage.failure.c_str());
        return false;
    }
    // As Lua's own file loader: a byte-order mark goes, and a first line starting with "#" (a
    // "#!" line) reads as an empty line, so the line numbers stay.
    start = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        start = 3;
    if (start < bytes.size() && bytes[start] == '#') {
        const auto lineEnd = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end(), '\n');
        start = static_cast<size_t>(lineEnd - bytes.begin());
    }
    return true;
}

bool ScriptEngine::exec(const char* path, const char* text, size_t size)
{
    std::vector<uint8_t> fileBytes;
    std::string chunkName;
    if (path) {
        size_t start = 0;
        if (!readScriptFile(path, fileBytes, start))
            return false;
        chunkName = formatString("@$+", path);
        text = reinterpret_cast<const char*>(fileBytes.data()) + start;
        size = fileBytes.size() - start;
    }
    LuaChunkSource source;
    source.name = path ? chunkName.c_str() : text;
    source.text = text;
    source.size = size;
    if (usage.running) {
        // A chunk that use_script runs is no part of the call: its own memory is its own.
        const std::string* const caller = std::exchange(usage.call.name, nullptr);
        const bool ran = runLuaChunk(luaState, source) == LUA_OK;
        usage.call.name = caller;
        return ran;
    }

    usage.running = true;
    usage.steps = 0;
    usage.cpuTime.reset();
    usage.failure.clear();
    usage.peakBytes = usage.heapBytes + usage.reservedBytes;
    logGate.admitted = 0;
    logGate.heldBack = 0;
    logGate.problems = 0;
    Log::ILineFilter* const outerFilter = Log::setThreadLineFilter(&logGate);
    const int status = runLuaChunk(luaState, source);
    Log::setThreadLineFilter(outerFilter);
    usage.running = false;
    if (logGate.heldBack > 0) {
        Log::warn(formatString("Left out $+ more log lines of the script '$+'.", logGate.heldBack,
            escapeOutsideText(path ? path : "script")));
    }
    if (status == LUA_OK)
        return true;
    // A budget that ran out is the reason, whatever the script made of the error on its way out.
    std::string reason = usage.failure;
    if (reason.empty() && status == LUA_ERRMEM)
        reason = budgetFailure("memory");
    // A value that is no text (error({}), error()) would leave an empty reason: its kind is told.
    if (reason.empty() && !isText(-1))
        reason = errorMessage(-1);
    if (!reason.empty()) {
        lua_pop(luaState, 1);
        // Outside the run the budget no longer holds, so the message always fits.
        push(formatString("$+: $+", path ? path : "script", reason));
    }
    return false;
}

bool ScriptEngine::isText(int index) const
{
    const int type = lua_type(luaState, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

std::string ScriptEngine::errorMessage(int index)
{
    std::string text;
    if (isText(index) && read(text, index))
        return text;
    // Every kind's name starts with a consonant: nil, boolean, userdata, table, function, thread.
    const int type = lua_type(luaState, index);
    return formatString("the script raised a $+ value as its error, not a message",
        type == LUA_TNONE ? "missing" : lua_typename(luaState, type));
}

int ScriptEngine::stackSize() const { return lua_gettop(luaState); }

int ScriptEngine::pushResult(int value)
{
    if (!lua_checkstack(luaState, 1))
        return 0;
    lua_pushinteger(luaState, value);
    return 1;
}

int ScriptEngine::pushResult(RGBABytes color) { return pushResult(scriptWordFromColor(color)); }

int ScriptEngine::pushResult(const char* text)
{
    if (!lua_checkstack(luaState, 2))
        return 0;
    lua_pushcfunction(luaState, pushTextProtected);
    lua_pushlightuserdata(luaState, const_cast<char*>(text));
    if (lua_pcall(luaState, 1, 1, 0) != LUA_OK) {
        lua_pop(luaState, 1);
        lua_pushnil(luaState);
    }
    return 1;
}

int ScriptEngine::pushResult(glm::ivec3 value)
{
    if (!lua_checkstack(luaState, 3))
        return 0;
    for (int axis = 0; axis < 3; ++axis)
        lua_pushinteger(luaState, value[axis]);
    return 3;
}

int ScriptEngine::pushFailure()
{
    if (!lua_checkstack(luaState, 1))
        return 0;
    lua_pushnil(luaState);
    return 1;
}

bool ScriptEngine::staysInFolder(const std::string& name) { return !nameLeavesFolder(name); }

void ScriptEngine::useScript(const std::string& name)
{
    if (name.size() > maxScriptNameBytes) {
        Log::error(formatString("Failed to execute '$+': the name is longer than $+ bytes",
            shownText(formatString("$+/scripts/$+", envVars.assetsDir, name.substr(0, maxShownBytes))),
            maxScriptNameBytes));
        return;
    }
    const std::string path = formatString("$+/scripts/$+", envVars.assetsDir, name);
    if (!staysInFolder(name)) {
        Log::error(formatString("Failed to execute '$+': the name leaves the scripts folder", shownText(path)));
        return;
    }
    const int top = lua_gettop(luaState);
    if (!execFromFile(path)) {
        const std::string message = errorMessage(-1);
        Log::error(formatString("Failed to execute '$+': $+", shownText(path), shownText(message, maxShownErrorBytes)));
    }
    lua_settop(luaState, top);
}

} // namespace quarrytide
