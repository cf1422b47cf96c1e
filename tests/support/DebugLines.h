#pragma once
// Debug lines are off unless switched on: a test that reads them switches them on for as long as
// this lives, and they are as they were afterwards.

#include "foundation/Log.h"

namespace quarrytide {

class ScopedDebugLines {
public:
    ScopedDebugLines()
        : before(Log::areDebugLinesOn())
    {
        Log::setDebugLines(true);
    }
    ~ScopedDebugLines() { Log::setDebugLines(before); }
    ScopedDebugLines(const ScopedDebugLines&) = delete;
    ScopedDebugLines& operator=(const ScopedDebugLines&) = delete;

private:
    const bool before;
};

} // namespace quarrytide
