/*
 * Checks a result type that holds either a value or an error message. Errors go in through the
 * Failure wrapper, values convert directly, and callers test the result before reading a side.
 * Asking for the side that is not there ends the program, which the death tests confirm.
 */
#include "foundation/Result.h"

#include <memory>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quarrytide {
namespace {

// Both returns convert implicitly; zero counts as a failure along with the negatives.
Result<int> parsePositive(int value)
{
    if (value <= 0)
        return Failure { "not positive: " + std::to_string(value) };
    return value;
}

TEST(Result, HoldsTheValueOrTheMessage)
{
    const Result<int> good = parsePositive(4);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 4);

    const Result<int> bad = parsePositive(-2);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "not positive: -2");
    // The failure carries over to a result of another type with its message.
    const Result<void> handedOn = bad.failure();
    ASSERT_FALSE(handedOn);
    EXPECT_EQ(handedOn.error(), "not positive: -2");
}

TEST(Result, AStringValueIsNotTakenForAnError)
{
    // Value and message are both strings here, so only the Failure wrapper tells them apart.
    const Result<std::string> text = std::string("a value");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "a value");
    const Result<std::string> failed = Failure { "a reason" };
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "a reason");
    // An empty message still means failure.
    EXPECT_FALSE(Result<void>(Failure {}));
    EXPECT_TRUE(Result<void>());
}

TEST(Result, AMoveOnlyValueMovesOut)
{
    Result<std::unique_ptr<int>> held = std::make_unique<int>(7);
    ASSERT_TRUE(held);
    // A unique_ptr cannot be copied, so the result is cast to an rvalue to let value() give its
    // content away.
    const std::unique_ptr<int> taken = std::move(held).value();
    EXPECT_EQ(*taken, 7);
}

TEST(ResultDeathTest, AskingForTheWrongSideStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so redirecting standard output to standard error, the
    // stream the pattern is matched against, leaves the parent's output alone.
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            (void)*parsePositive(0);
        },
        "\\[CRASH\\] Sanity check failed: the value of a failed Result was asked for: not positive: 0");
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            (void)Result<void>().error();
        },
        "\\[CRASH\\] Sanity check failed: the error of a successful Result was asked for");
}

} // namespace
} // namespace quarrytide
