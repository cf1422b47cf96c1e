#include "blocks/ScriptSandbox.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <lua.hpp>

#include "blocks/ScriptEngine.h"

namespace quarrytide {

// Every function below runs under Lua's protected calls and may raise Lua errors, which unwind
// with longjmp: their frames hold plain data only, and C++ objects live in functions of their own
// that return before any Lua call.

namespace {
// Elements a table function moves between two looks at the budget.
constexpr lua_Integer movesPerCharge = 1024;

// Charges the running script and raises its failure once its budget is spent.
void chargeOrRaise(lua_State* state, uint64_t steps)
{
    ScriptEngine& engine = ScriptEngine::of(state);
    engine.charge(steps);
    if (engine.hasFailed())
        ScriptEngine::raiseFailure(state);
}

// Calls the library's own function (upvalue 1) with every argument and keeps every result.
int callOriginal(lua_State* state, int results)
{
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, results);
    return lua_gettop(state);
}

// pcall and xpcall: the error of a run that has failed, from a budget or a bound function, goes on
// past them, so a script cannot catch its way on.
int protectedCallKeepingFailure(lua_State* state)
{
    const int results = callOriginal(state, LUA_MULTRET);
    if (ScriptEngine::of(state).hasFailed())
        return ScriptEngine::raiseFailure(state);
    return results;
}

// setmetatable without finalizers: Lua runs a __gc method with hooks off, so the step budget could
// not stop it, and at the state's close, after the run.
int setMetatableWithoutFinalizer(lua_State* state)
{
    if (lua_type(state, 2) == LUA_TTABLE) {
        lua_pushliteral(state, "__gc");
        if (lua_rawget(state, 2) != LUA_TNIL)
            return luaL_argerror(state, 2, "a script cannot set a finalizer (__gc)");
        lua_pop(state, 1);
    }
    callOriginal(state, 1);
    return 1;
}

// A full collection's work follows the live heap, which one call may walk whole.
int collectGarbageCharged(lua_State* state)
{
    const auto heapBytes = size_t(lua_gc(state, LUA_GCCOUNT, 0)) * 1024 + size_t(lua_gc(state, LUA_GCCOUNTB, 0));
    chargeOrRaise(state, heapBytes / ScriptEngine::bytesPerStep);
    return callOriginal(state, LUA_MULTRET);
}

// string.rep: an empty result comes back at once (the library would count to the repetitions),
// and the result's length is charged as steps.
int repeatCharged(lua_State* state)
{
    size_t length = 0;
    size_t separatorLength = 0;
    luaL_checklstring(state, 1, &length);
    const lua_Integer count = luaL_checkinteger(state, 2);
    luaL_optlstring(state, 3, "", &separatorLength);
    if (count <= 0 || (length == 0 && separatorLength == 0)) {
        lua_pushliteral(state, "");
        return 1;
    }
    callOriginal(state, 1);
    size_t resultLength = 0;
    lua_tolstring(state, -1, &resultLength);
    chargeOrRaise(state, resultLength);
    return 1;
}

// string.byte: each value it puts on the stack is a step.
int bytesCharged(lua_State* state)
{
    size_t length = 0;
    luaL_checklstring(state, 1, &length);
    const lua_Integer first = luaL_optinteger(state, 2, 1);
    const lua_Integer last = luaL_optinteger(state, 3, first);
    // Negative positions count from the end; the library clips the range to the text.
    const auto position = [length](lua_Integer at) {
        return at >= 0 ? at : at < -static_cast<lua_Integer>(length) ? 0 : static_cast<lua_Integer>(length) + at + 1;
    };
    const lua_Integer from = std::max<lua_Integer>(position(first), 1);
    const lua_Integer to = std::min<lua_Integer>(position(last), static_cast<lua_Integer>(length));
    if (from <= to)
        chargeOrRaise(state, uint64_t(to - from + 1));
    return callOriginal(state, LUA_MULTRET);
}

// table.unpack: each value it puts on the stack is a step. The length is read once.
int unpackCharged(lua_State* state)
{
    lua_Integer first = luaL_optinteger(state, 2, 1);
    const lua_Integer last = lua_isnoneornil(state, 3) ? luaL_len(state, 1) : luaL_checkinteger(state, 3);
    if (first > last)
        return 0;
    const lua_Unsigned span = lua_Unsigned(last) - lua_Unsigned(first);
    if (span >= lua_Unsigned(INT_MAX) || !lua_checkstack(state, static_cast<int>(span + 1)))
        return luaL_error(state, "too many results to unpack");
    chargeOrRaise(state, uint64_t(span + 1));
    for (; first < last; ++first)
        lua_geti(state, 1, first);
    lua_geti(state, 1, last);
    return static_cast<int>(span + 1);
}

// t[to + i] = from[first + i] for i from 0 to count - 1, in the order that keeps overlapping
// ranges of one table intact, charging the moves as steps.
void moveElements(
    lua_State* state, int from, lua_Integer first, lua_Integer count, int to, lua_Integer target, bool backwards)
{
    for (lua_Integer done = 0; done < count; ++done) {
        if (done % movesPerCharge == 0)
            chargeOrRaise(state, uint64_t(std::min(movesPerCharge, count - done)));
        const lua_Integer offset = backwards ? count - 1 - done : done;
        lua_geti(state, from, first + offset);
        lua_seti(state, to, target + offset);
    }
}

// The table's length plus one, wrapping as Lua's integers do.
lua_Integer lengthPlusOne(lua_State* state)
{
    return static_cast<lua_Integer>(static_cast<lua_Unsigned>(luaL_len(state, 1)) + 1u);
}

int insertCharged(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    const lua_Integer end = lengthPlusOne(state);
    lua_Integer position = end;
    switch (lua_gettop(state)) {
    case 2:
        break;
    case 3:
        position = luaL_checkinteger(state, 2);
        luaL_argcheck(state, lua_Unsigned(position) - 1u < lua_Unsigned(end), 2, "position out of bounds");
        moveElements(state, 1, position, end - position, 1, position + 1, true);
        break;
    default:
        return luaL_error(state, "wrong number of arguments to 'insert'");
    }
    lua_seti(state, 1, position);
    return 0;
}

int removeCharged(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    const lua_Integer size = luaL_len(state, 1);
    lua_Integer position = luaL_optinteger(state, 2, size);
    if (position != size)
        luaL_argcheck(state, lua_Unsigned(position) - 1u <= lua_Unsigned(size), 1, "position out of bounds");
    lua_geti(state, 1, position);
    if (position < size) {
        moveElements(state, 1, position + 1, size - position, 1, position, false);
        position = size;
    }
    lua_pushnil(state);
    lua_seti(state, 1, position);
    return 1;
}

int moveCharged(lua_State* state)
{
    const lua_Integer first = luaL_checkinteger(state, 2);
    const lua_Integer end = luaL_checkinteger(state, 3);
    const lua_Integer target = luaL_checkinteger(state, 4);
    const int to = lua_isnoneornil(state, 5) ? 1 : 5;
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_checktype(state, to, LUA_TTABLE);
    if (end >= first) {
        luaL_argcheck(state, first > 0 || end < LUA_MAXINTEGER + first, 3, "too many elements to move");
        const lua_Integer count = end - first + 1;
        luaL_argcheck(state, target <= LUA_MAXINTEGER - count + 1, 4, "destination wrap around");
        const bool sameTable = to == 1 || lua_compare(state, 1, to, LUA_OPEQ);
        moveElements(state, 1, first, count, to, target, sameTable && target > first && target <= end);
    }
    lua_pushvalue(state, to);
    return 1;
}

// Logs what print was given; false when that failed.
bool logPrinted(const char* text, size_t shown, size_t total) noexcept
{
    try {
        ScriptEngine::logScriptText(std::string_view(text, shown), total);
        return true;
    } catch (...) {
        return false;
    }
}

// Adds what fits of the piece to the shown text and counts all of it.
void appendShown(char* shown, size_t& kept, size_t& total, const char* piece, size_t length)
{
    const size_t fits = std::min(length, ScriptEngine::maxShownBytes - kept);
    std::memcpy(shown + kept, piece, fits);
    kept += fits;
    total += length;
}

// The base library's print, which wrote to standard output past the log: the values, each made
// text as Lua's tostring does and separated by tabs, become one debug line of the log, escaped
// like every outside text and cut short.
int printToLog(lua_State* state)
{
    const int count = lua_gettop(state);
    char shown[ScriptEngine::maxShownBytes];
    size_t kept = 0;
    size_t total = 0;
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            appendShown(shown, kept, total, "\t", 1);
        size_t length = 0;
        const char* piece = luaL_tolstring(state, i, &length);
        appendShown(shown, kept, total, piece, length);
        lua_pop(state, 1);
    }
    // Losing a debug line is better than an exception through Lua's frames.
    logPrinted(shown, kept, total);
    if (ScriptEngine::of(state).hasFailed())
        return ScriptEngine::raiseFailure(state);
    return 0;
}

// Puts fn in place of the field of the table on top of the stack, with the field's old value as
// its upvalue.
void replaceField(lua_State* state, const char* name, lua_CFunction fn)
{
    lua_getfield(state, -1, name);
    lua_pushcclosure(state, fn, 1);
    lua_setfield(state, -2, name);
}
} // namespace

void installSandboxLibrary(lua_State* state)
{
    lua_pushglobaltable(state);
    replaceField(state, "pcall", protectedCallKeepingFailure);
    replaceField(state, "xpcall", protectedCallKeepingFailure);
    replaceField(state, "setmetatable", setMetatableWithoutFinalizer);
    replaceField(state, "collectgarbage", collectGarbageCharged);
    lua_pushcfunction(state, printToLog);
    lua_setfield(state, -2, "print");
    lua_getfield(state, -1, LUA_STRLIBNAME);
    replaceField(state, "rep", repeatCharged);
    replaceField(state, "byte", bytesCharged);
    lua_pop(state, 1);
    lua_getfield(state, -1, LUA_TABLIBNAME);
    const luaL_Reg tableFunctions[] = {
        { "insert", insertCharged },
        { "remove", removeCharged },
        { "move", moveCharged },
        { "unpack", unpackCharged },
        { nullptr, nullptr },
    };
    luaL_setfuncs(state, tableFunctions, 0);
    lua_pop(state, 2);
}

} // namespace quarrytide
