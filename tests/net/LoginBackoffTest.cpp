#include "net/LoginBackoff.h"

#include <gtest/gtest.h>

#include "net/RecentLogins.h"

namespace quarrytide {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
const LoginBackoff::Policy policy { 3, 1000ms, 8000ms, 60000ms, 4 };
const LoginBackoff::Clock::time_point start {};
} // namespace

TEST(LoginBackoff, WaitsDoubleAfterTheFreeFailuresUpToTheCap)
{
    LoginBackoff backoff(policy);
    // The wait each failure imposes, failures a second apart.
    const milliseconds expected[] = { 0ms, 0ms, 0ms, 1000ms, 2000ms, 4000ms, 8000ms, 8000ms, 8000ms };
    auto now = start;
    for (const milliseconds wait : expected) {
        EXPECT_EQ(backoff.recordFailure("acct", now), wait);
        EXPECT_EQ(backoff.waitFor("acct", now), wait);
        EXPECT_EQ(backoff.waitFor("acct", now + wait), 0ms) << "the wait ends on time";
        EXPECT_EQ(backoff.waitFor("other", now), 0ms) << "keys are apart";
        now += 1s;
    }
}

TEST(LoginBackoff, SuccessAndAQuietSpellStartAgainFromNothing)
{
    struct Case {
        const char* what;
        bool succeed;
        milliseconds quiet;
        milliseconds nextWait;
    };
    const Case cases[] = {
        { "a success clears the key", true, 0ms, 0ms },
        { "a quiet spell shorter than the limit keeps counting", false, 59000ms, 4000ms },
        { "a quiet spell of the limit forgets", false, 60000ms, 0ms },
    };
    for (const Case& entry : cases) {
        LoginBackoff backoff(policy);
        for (int failure = 0; failure < 5; ++failure)
            backoff.recordFailure("acct", start);
        if (entry.succeed)
            backoff.recordSuccess("acct");
        EXPECT_EQ(backoff.recordFailure("acct", start + entry.quiet), entry.nextWait) << entry.what;
    }
}

TEST(LoginBackoff, TheTableOfKeysIsBoundedAndDropsForgottenKeysFirst)
{
    LoginBackoff backoff(policy);
    backoff.recordFailure("old", start);
    for (int failure = 0; failure < 4; ++failure)
        backoff.recordFailure("held", start + 70s);
    backoff.recordFailure("b", start + 70s);
    backoff.recordFailure("c", start + 70s);
    ASSERT_EQ(backoff.size(), 4u);
    // "old" is forgotten by now: it goes, and the waiting key stays.
    backoff.recordFailure("d", start + 70500ms);
    EXPECT_EQ(backoff.size(), 4u);
    EXPECT_EQ(backoff.waitFor("held", start + 70500ms), 500ms);
    // A flood of new keys never passes the bound.
    for (int key = 0; key < 100; ++key)
        backoff.recordFailure("flood" + std::to_string(key), start + 72s);
    EXPECT_EQ(backoff.size(), 4u);
}

// Addresses granted a login are remembered for a while after their last login, in a table that a
// flood of logins from new addresses never grows past its bound: the longest unused goes first.
TEST(RecentLogins, RememberAnAddressForAWhileInABoundedTable)
{
    RecentLogins recent(60s, 3);
    recent.record("a", start);
    recent.record("b", start + 10s);
    recent.record("c", start + 20s);
    recent.record("a", start + 30s);
    EXPECT_TRUE(recent.contains("a", start + 89s)) << "a login renews the address";
    EXPECT_FALSE(recent.contains("a", start + 90s));
    recent.record("d", start + 40s);
    EXPECT_FALSE(recent.contains("b", start + 40s)) << "the longest unused made room";
    EXPECT_TRUE(recent.contains("c", start + 40s));
    for (int address = 0; address < 100; ++address)
        recent.record("flood" + std::to_string(address), start + 50s);
    EXPECT_EQ(recent.size(), 3u);
    EXPECT_FALSE(recent.contains("never", start));
}

} // namespace quarrytide
