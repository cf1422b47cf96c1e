// Lua's pattern functions for scripts, over a matcher of our own that counts its work: the
// library's matcher backtracks inside C, where no instruction hook runs, so one call on a short
// subject could take hours. Every character class tested, every nested attempt and every byte of a
// back-reference is a step of the run, and a match stops where the run's budget does. Patterns
// mean what the Lua 5.3 manual says (§6.4.1), with its limits: 32 captures, 200 nested items.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <lua.hpp>

#include "blocks/ScriptEngine.h"
#include "blocks/ScriptSandbox.h"

namespace quarrytide {

// Every function below may raise a Lua error, which unwinds with longjmp: their frames hold
// plain data only.

// A namespace of its own: sources are compiled in batches, and the names are short.
namespace {
namespace patterns {
constexpr char escape = '%';
constexpr int maxCaptures = 32;
constexpr int maxNesting = 200;
// The lengths a capture has before it closes, and for a position capture.
constexpr ptrdiff_t openCapture = -1;
constexpr ptrdiff_t positionCapture = -2;
constexpr const char specials[] = "^$*+?.([%-";

int byteAt(const char* at) { return static_cast<unsigned char>(*at); }

struct Capture {
    const char* start;
    ptrdiff_t length;
};

// One call's matching: plain data, set up by begin.
struct Matcher {
    lua_State* state;
    const char* subject;
    const char* subjectEnd;
    const char* patternEnd;
    int nestingLeft;
    int level;
    Capture captures[maxCaptures];
    uint64_t steps;
    uint64_t stepLimit;
    bool outOfSteps;
    // A malformed pattern: the message (a format for luaL_error) and its one integer.
    const char* error;
    int errorValue;

    bool stopped() const { return outOfSteps || error; }
};

void begin(Matcher& m, lua_State* state, const char* subject, size_t subjectSize, const char* patternEnd)
{
    m.state = state;
    m.subject = subject;
    m.subjectEnd = subject + subjectSize;
    m.patternEnd = patternEnd;
    m.steps = 0;
    m.stepLimit = ScriptEngine::of(state).stepsLeft();
    m.outOfSteps = false;
    m.error = nullptr;
    m.errorValue = 0;
}

void restart(Matcher& m)
{
    m.nestingLeft = maxNesting;
    m.level = 0;
}

// Charges the steps of the attempt that just ended and raises what stopped it.
void settle(Matcher& m)
{
    ScriptEngine& engine = ScriptEngine::of(m.state);
    engine.charge(m.steps);
    m.steps = 0;
    m.stepLimit = engine.stepsLeft();
    if (m.outOfSteps && engine.hasFailed())
        ScriptEngine::raiseFailure(m.state);
    if (m.error)
        luaL_error(m.state, m.error, m.errorValue);
}

bool step(Matcher& m, uint64_t count = 1)
{
    if (m.stopped())
        return false;
    m.steps += count;
    if (m.steps > m.stepLimit)
        m.outOfSteps = true;
    return !m.outOfSteps;
}

const char* fail(Matcher& m, const char* error, int value = 0)
{
    if (!m.error)
        m.error = error;
    m.errorValue = value;
    return nullptr;
}

bool inClass(int c, int classLetter)
{
    bool inside = false;
    switch (std::tolower(classLetter)) {
    case 'a':
        inside = std::isalpha(c);
        break;
    case 'c':
        inside = std::iscntrl(c);
        break;
    case 'd':
        inside = std::isdigit(c);
        break;
    case 'g':
        inside = std::isgraph(c);
        break;
    case 'l':
        inside = std::islower(c);
        break;
    case 'p':
        inside = std::ispunct(c);
        break;
    case 's':
        inside = std::isspace(c);
        break;
    case 'u':
        inside = std::isupper(c);
        break;
    case 'w':
        inside = std::isalnum(c);
        break;
    case 'x':
        inside = std::isxdigit(c);
        break;
    default:
        return classLetter == c;
    }
    return std::isupper(classLetter) ? !inside : inside;
}

// A set "[...]" from its '[' at set to its ']' at close.
bool inSet(int c, const char* set, const char* close)
{
    bool answer = true;
    const char* at = set + 1;
    if (*at == '^') {
        answer = false;
        ++at;
    }
    for (; at < close; ++at) {
        if (*at == escape) {
            ++at;
            if (inClass(c, byteAt(at)))
                return answer;
        } else if (at[1] == '-' && at + 2 < close) {
            if (byteAt(at) <= c && c <= byteAt(at + 2))
                return answer;
            at += 2;
        } else if (byteAt(at) == c) {
            return answer;
        }
    }
    return !answer;
}

// The end of the single character class that starts at item.
const char* classEnd(Matcher& m, const char* item)
{
    const char first = *item++;
    if (first == escape) {
        if (item == m.patternEnd)
            return fail(m, "malformed pattern (ends with '%%')");
        return item + 1;
    }
    if (first != '[')
        return item;
    if (item < m.patternEnd && *item == '^')
        ++item;
    // The first member may be ']' itself.
    do {
        if (item == m.patternEnd)
            return fail(m, "malformed pattern (missing ']')");
        const char member = *item++;
        if (member == escape && item < m.patternEnd)
            ++item;
    } while (item == m.patternEnd || *item != ']');
    return item + 1;
}

bool matchesOne(Matcher& m, const char* at, const char* item, const char* itemEnd)
{
    if (!step(m) || at >= m.subjectEnd)
        return false;
    const int c = byteAt(at);
    switch (*item) {
    case '.':
        return true;
    case escape:
        return inClass(c, byteAt(item + 1));
    case '[':
        return inSet(c, item, itemEnd - 1);
    default:
        return byteAt(item) == c;
    }
}

const char* match(Matcher& m, const char* at, const char* pattern);

// The item repeated as often as it matches, then fewer times until the rest matches.
const char* longestFirst(Matcher& m, const char* at, const char* item, const char* itemEnd)
{
    ptrdiff_t count = 0;
    while (matchesOne(m, at + count, item, itemEnd))
        ++count;
    for (; count >= 0 && !m.stopped(); --count) {
        if (const char* end = match(m, at + count, itemEnd + 1))
            return end;
    }
    return nullptr;
}

// The rest tried first, then after one more repetition of the item at a time.
const char* shortestFirst(Matcher& m, const char* at, const char* item, const char* itemEnd)
{
    while (true) {
        if (const char* end = match(m, at, itemEnd + 1))
            return end;
        if (!matchesOne(m, at, item, itemEnd))
            return nullptr;
        ++at;
    }
}

const char* openCaptureAt(Matcher& m, const char* at, const char* pattern, ptrdiff_t kind)
{
    if (m.level >= maxCaptures)
        return fail(m, "too many captures");
    m.captures[m.level] = { at, kind };
    ++m.level;
    const char* end = match(m, at, pattern);
    if (!end)
        --m.level;
    return end;
}

const char* closeCaptureAt(Matcher& m, const char* at, const char* pattern)
{
    int open = m.level - 1;
    while (open >= 0 && m.captures[open].length != openCapture)
        --open;
    if (open < 0)
        return fail(m, "invalid pattern capture");
    m.captures[open].length = at - m.captures[open].start;
    const char* end = match(m, at, pattern);
    if (!end)
        m.captures[open].length = openCapture;
    return end;
}

// %bxy at arguments: an x, then text up to the y that balances it.
const char* balanced(Matcher& m, const char* at, const char* arguments)
{
    if (arguments + 1 >= m.patternEnd)
        return fail(m, "malformed pattern (missing arguments to '%%b')");
    if (at >= m.subjectEnd || *at != arguments[0])
        return nullptr;
    int depth = 1;
    while (++at < m.subjectEnd) {
        if (!step(m))
            return nullptr;
        if (*at == arguments[1]) {
            if (--depth == 0)
                return at + 1;
        } else if (*at == arguments[0]) {
            ++depth;
        }
    }
    return nullptr;
}

// %1 to %9: the text of a closed capture again.
const char* sameAsCapture(Matcher& m, const char* at, int digit)
{
    const int index = digit - '1';
    if (index < 0 || index >= m.level || m.captures[index].length == openCapture)
        return fail(m, "invalid capture index %%%d", index + 1);
    const ptrdiff_t length = m.captures[index].length;
    if (length < 0 || m.subjectEnd - at < length || !step(m, uint64_t(length)))
        return nullptr;
    return std::memcmp(m.captures[index].start, at, size_t(length)) == 0 ? at + length : nullptr;
}

// The end of the match of the pattern from at, or null.
const char* matchHere(Matcher& m, const char* at, const char* pattern)
{
    while (true) {
        if (!step(m))
            return nullptr;
        if (pattern == m.patternEnd)
            return at;
        const bool hasNext = pattern + 1 < m.patternEnd;
        switch (*pattern) {
        case '(':
            if (hasNext && pattern[1] == ')')
                return openCaptureAt(m, at, pattern + 2, positionCapture);
            return openCaptureAt(m, at, pattern + 1, openCapture);
        case ')':
            return closeCaptureAt(m, at, pattern + 1);
        case '$':
            if (!hasNext)
                return at == m.subjectEnd ? at : nullptr;
            break;
        case escape:
            if (!hasNext)
                break;
            if (pattern[1] == 'b') {
                at = balanced(m, at, pattern + 2);
                if (!at)
                    return nullptr;
                pattern += 4;
                continue;
            }
            if (pattern[1] == 'f') {
                pattern += 2;
                if (pattern == m.patternEnd || *pattern != '[')
                    return fail(m, "missing '[' after '%%f' in pattern");
                const char* setEnd = classEnd(m, pattern);
                if (!setEnd)
                    return nullptr;
                const int before = at == m.subject ? 0 : byteAt(at - 1);
                const int here = at < m.subjectEnd ? byteAt(at) : 0;
                if (inSet(before, pattern, setEnd - 1) || !inSet(here, pattern, setEnd - 1))
                    return nullptr;
                pattern = setEnd;
                continue;
            }
            if (std::isdigit(byteAt(pattern + 1))) {
                at = sameAsCapture(m, at, byteAt(pattern + 1));
                if (!at)
                    return nullptr;
                pattern += 2;
                continue;
            }
            break;
        default:
            break;
        }
        const char* itemEnd = classEnd(m, pattern);
        if (!itemEnd)
            return nullptr;
        const char suffix = itemEnd < m.patternEnd ? *itemEnd : '\0';
        if (!matchesOne(m, at, pattern, itemEnd)) {
            if (m.stopped() || (suffix != '*' && suffix != '?' && suffix != '-'))
                return nullptr;
            pattern = itemEnd + 1;
            continue;
        }
        switch (suffix) {
        case '?':
            if (const char* end = match(m, at + 1, itemEnd + 1); end || m.stopped())
                return end;
            pattern = itemEnd + 1;
            continue;
        case '+':
            return longestFirst(m, at + 1, pattern, itemEnd);
        case '*':
            return longestFirst(m, at, pattern, itemEnd);
        case '-':
            return shortestFirst(m, at, pattern, itemEnd);
        default:
            ++at;
            pattern = itemEnd;
        }
    }
}

const char* match(Matcher& m, const char* at, const char* pattern)
{
    if (m.nestingLeft == 0)
        return fail(m, "pattern too complex");
    --m.nestingLeft;
    const char* end = matchHere(m, at, pattern);
    ++m.nestingLeft;
    return end;
}

// Pushes capture index, or the whole match from start to end for index 0 of a pattern without
// captures.
void pushCapture(Matcher& m, int index, const char* start, const char* end)
{
    if (index >= m.level) {
        if (index != 0)
            luaL_error(m.state, "invalid capture index %%%d", index + 1);
        lua_pushlstring(m.state, start, size_t(end - start));
        return;
    }
    const Capture& capture = m.captures[index];
    if (capture.length == openCapture)
        luaL_error(m.state, "unfinished capture");
    if (capture.length == positionCapture)
        lua_pushinteger(m.state, capture.start - m.subject + 1);
    else
        lua_pushlstring(m.state, capture.start, size_t(capture.length));
}

// Pushes every capture (the whole match when there are none and start is set); answers how many.
int pushCaptures(Matcher& m, const char* start, const char* end)
{
    const int count = m.level == 0 && start ? 1 : m.level;
    luaL_checkstack(m.state, count, "too many captures");
    for (int i = 0; i < count; ++i)
        pushCapture(m, i, start, end);
    return count;
}

// A start position as find and match take it: negative counts from the end.
lua_Integer startIndex(lua_Integer position, size_t length)
{
    if (position >= 0)
        return position;
    if (0u - static_cast<size_t>(position) > length)
        return 0;
    return static_cast<lua_Integer>(length) + position + 1;
}

bool hasSpecials(const char* pattern, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (pattern[i] != '\0' && std::strchr(specials, pattern[i]))
            return true;
    }
    return false;
}

int findOrMatch(lua_State* state, bool find)
{
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(state, 1, &subjectLength);
    const char* pattern = luaL_checklstring(state, 2, &patternLength);
    lua_Integer init = startIndex(luaL_optinteger(state, 3, 1), subjectLength);
    if (init < 1)
        init = 1;
    if (init > static_cast<lua_Integer>(subjectLength) + 1) {
        lua_pushnil(state);
        return 1;
    }
    const size_t from = size_t(init - 1);
    if (find && (lua_toboolean(state, 4) || !hasSpecials(pattern, patternLength))) {
        ScriptEngine& engine = ScriptEngine::of(state);
        engine.charge(subjectLength - from + patternLength);
        if (engine.hasFailed())
            return ScriptEngine::raiseFailure(state);
        const void* found = memmem(subject + from, subjectLength - from, pattern, patternLength);
        if (!found) {
            lua_pushnil(state);
            return 1;
        }
        const auto position = static_cast<const char*>(found) - subject;
        lua_pushinteger(state, position + 1);
        lua_pushinteger(state, position + static_cast<lua_Integer>(patternLength));
        return 2;
    }
    const char* const patternEnd = pattern + patternLength;
    const bool anchored = patternLength > 0 && *pattern == '^';
    if (anchored)
        ++pattern;
    Matcher m;
    begin(m, state, subject, subjectLength, patternEnd);
    const char* start = subject + from;
    do {
        restart(m);
        const char* end = match(m, start, pattern);
        settle(m);
        if (end) {
            if (!find)
                return pushCaptures(m, start, end);
            lua_pushinteger(state, start - subject + 1);
            lua_pushinteger(state, end - subject);
            return pushCaptures(m, nullptr, nullptr) + 2;
        }
    } while (start++ < m.subjectEnd && !anchored);
    lua_pushnil(state);
    return 1;
}

int findCounted(lua_State* state) { return findOrMatch(state, true); }

int matchCounted(lua_State* state) { return findOrMatch(state, false); }

// The iterator of gmatch: upvalues subject, pattern, the offset to go on from and the end of the
// last match (-1 before the first), so that an empty match right after a match is skipped.
int nextMatch(lua_State* state)
{
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char* subject = lua_tolstring(state, lua_upvalueindex(1), &subjectLength);
    const char* pattern = lua_tolstring(state, lua_upvalueindex(2), &patternLength);
    const lua_Integer offset = lua_tointeger(state, lua_upvalueindex(3));
    const lua_Integer lastMatch = lua_tointeger(state, lua_upvalueindex(4));
    Matcher m;
    begin(m, state, subject, subjectLength, pattern + patternLength);
    for (const char* start = subject + offset; start <= m.subjectEnd; ++start) {
        restart(m);
        const char* end = match(m, start, pattern);
        settle(m);
        if (end && end - subject != lastMatch) {
            lua_pushinteger(state, end - subject);
            lua_pushvalue(state, -1);
            lua_replace(state, lua_upvalueindex(3));
            lua_replace(state, lua_upvalueindex(4));
            return pushCaptures(m, start, end);
        }
    }
    return 0;
}

int gmatchCounted(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    lua_settop(state, 2);
    lua_pushinteger(state, 0);
    lua_pushinteger(state, -1);
    lua_pushcclosure(state, nextMatch, 4);
    return 1;
}

// Adds the replacement text (argument 3, a string or number) with %0 to %9 and %% filled in.
void addReplacementText(Matcher& m, luaL_Buffer& buffer, const char* start, const char* end)
{
    size_t length = 0;
    const char* text = lua_tolstring(m.state, 3, &length);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != escape) {
            luaL_addchar(&buffer, text[i]);
            continue;
        }
        ++i;
        const int next = i < length ? byteAt(text + i) : 0;
        if (next == escape) {
            luaL_addchar(&buffer, escape);
        } else if (next == '0') {
            luaL_addlstring(&buffer, start, size_t(end - start));
        } else if (std::isdigit(next)) {
            pushCapture(m, next - '1', start, end);
            luaL_tolstring(m.state, -1, nullptr);
            lua_remove(m.state, -2);
            luaL_addvalue(&buffer);
        } else {
            luaL_error(m.state, "invalid use of '%c' in replacement string", escape);
        }
    }
}

// Adds what replaces one match: text, the value of a table at the first capture, or a function's
// result on the captures, where nil or false keeps the match as it was.
void addReplacement(Matcher& m, luaL_Buffer& buffer, const char* start, const char* end, int kind)
{
    lua_State* state = m.state;
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(state, 3);
        const int count = pushCaptures(m, start, end);
        lua_call(state, count, 1);
    } else if (kind == LUA_TTABLE) {
        pushCapture(m, 0, start, end);
        lua_gettable(state, 3);
    } else {
        addReplacementText(m, buffer, start, end);
        return;
    }
    if (!lua_toboolean(state, -1)) {
        lua_pop(state, 1);
        lua_pushlstring(state, start, size_t(end - start));
    } else if (!lua_isstring(state, -1)) {
        luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
    }
    luaL_addvalue(&buffer);
}

int gsubCounted(lua_State* state)
{
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(state, 1, &subjectLength);
    const char* pattern = luaL_checklstring(state, 2, &patternLength);
    const int kind = lua_type(state, 3);
    const lua_Integer most = luaL_optinteger(state, 4, static_cast<lua_Integer>(subjectLength) + 1);
    luaL_argcheck(state, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
        "string/function/table expected");
    const char* const patternEnd = pattern + patternLength;
    const bool anchored = patternLength > 0 && *pattern == '^';
    if (anchored)
        ++pattern;
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    Matcher m;
    begin(m, state, subject, subjectLength, patternEnd);
    const char* at = subject;
    const char* lastMatch = nullptr;
    lua_Integer count = 0;
    while (count < most) {
        restart(m);
        const char* end = match(m, at, pattern);
        settle(m);
        if (end && end != lastMatch) {
            ++count;
            addReplacement(m, buffer, at, end, kind);
            at = lastMatch = end;
        } else if (at < m.subjectEnd) {
            luaL_addchar(&buffer, *at++);
        } else {
            break;
        }
        if (anchored)
            break;
    }
    luaL_addlstring(&buffer, at, size_t(m.subjectEnd - at));
    luaL_pushresult(&buffer);
    lua_pushinteger(state, count);
    return 2;
}
} // namespace patterns
} // namespace

void installPatternFunctions(lua_State* state)
{
    lua_getglobal(state, LUA_STRLIBNAME);
    const luaL_Reg functions[] = {
        { "find", patterns::findCounted },
        { "match", patterns::matchCounted },
        { "gmatch", patterns::gmatchCounted },
        { "gsub", patterns::gsubCounted },
        { nullptr, nullptr },
    };
    luaL_setfuncs(state, functions, 0);
    lua_pop(state, 1);
}

} // namespace quarrytide
