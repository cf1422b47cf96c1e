#pragma once
// The library functions a ScriptEngine puts in place of Lua's own, so that a script's work in C is
// counted against its run's budget and a failed run cannot be caught. Each expects the state to
// belong to a ScriptEngine (its allocator's data) and runs while the engine sets itself up.

struct lua_State;

namespace quarrytide {

// pcall, xpcall, setmetatable, print, collectgarbage, string.rep, string.byte, table.insert,
// table.remove, table.move and table.unpack.
void installSandboxLibrary(lua_State* state);
// string.find, string.match, string.gmatch and string.gsub, with a matcher that counts its steps.
void installPatternFunctions(lua_State* state);

} // namespace quarrytide
