/*
 * Parks a job in a polling loop until its hold lets go or the stop flag is set, and builds holds
 * from an environment variable.
 */
#include "foundation/TestHold.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

namespace {
constexpr std::chrono::milliseconds holdPoll { 5 };
} // namespace

void waitWhileHeld(const TestHold& hold, const std::atomic<bool>& stop)
{
    if (!hold)
        return;
    while (!stop.load() && hold())
        std::this_thread::sleep_for(holdPoll);
}

TestHold holdWhileFileExists(const char* variable)
{
    const char* const value = std::getenv(variable);
    if (!value || !*value)
        return {};
    // Copied, because a later change to the environment may invalidate the pointer from getenv.
    const std::string marker = value;
    Log::warn(formatString("$+ is set: the job it names waits while '$+' exists.", variable, marker));
    return [marker] {
        std::error_code ignored;
        // An error counts as not existing, so the hold lets go instead of throwing.
        return std::filesystem::exists(marker, ignored);
    };
}

} // namespace quarrytide
