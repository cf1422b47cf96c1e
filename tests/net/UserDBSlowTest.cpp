// The user database at its real scrypt cost, where a hash takes a noticeable part of a second.

#include "net/UserDB.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "storage/AtomicDataStore.h"
#include "support/ResultText.h"
#include "support/TempDir.h"

namespace quarrytide {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
struct RealCostFixture : ::testing::Test {
    TempDir dir;
    std::string path = (dir / "users.db").string();
    std::unique_ptr<UserDB> db;

    void SetUp() override
    {
        ASSERT_TRUE(AtomicDataStore::create(path));
        db = std::make_unique<UserDB>(path);
        ASSERT_EQ(errorText(db->open()), "");
        db->setRegistrationPolicy({ true, true });
        ASSERT_TRUE(db->createUser("slow", "pw", false).first);
        ASSERT_TRUE(db->createUser("other", "pw", false).first);
    }
};
} // namespace

TEST_F(RealCostFixture, OtherAccountsAreServedWhileAPasswordHashes)
{
    std::atomic<bool> loginDone { false };
    std::thread login([&] {
        UserDB::User user;
        EXPECT_TRUE(db->startSession("slow", "pw", user));
        loginDone = true;
    });
    std::this_thread::sleep_for(50ms);
    UserDB::User other;
    EXPECT_TRUE(db->getUserInfo("other", other));
    EXPECT_TRUE(db->grantPermission("other", UserPermission::Kick));
    // Had the login held the lock through its hash, these calls would have waited for it.
    EXPECT_FALSE(loginDone.load());
    login.join();
    EXPECT_EQ(other.passwordHash.getCost(), PasswordHash::defaultCost);
}

TEST_F(RealCostFixture, AnUnknownNameCostsAHashLikeAWrongPassword)
{
    // Counted rather than timed: a wrong password and an unknown name each run one full hash, so
    // the answer's time does not tell which names exist.
    UserDB::User user;
    const uint64_t before = db->getHashesStarted();
    EXPECT_FALSE(db->startSession("slow", "wrong", user));
    EXPECT_EQ(db->getHashesStarted(), before + 1);
    EXPECT_FALSE(db->startSession("nobody", "wrong", user));
    EXPECT_EQ(db->getHashesStarted(), before + 2);
}

TEST_F(RealCostFixture, AtMostTwoPasswordsHashAtOnce)
{
    std::atomic<bool> done { false };
    int peak = 0;
    std::thread watcher([&] {
        while (!done.load()) {
            peak = std::max(peak, db->runningHashes());
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::thread> logins;
    for (int index = 0; index < 5; ++index) {
        logins.emplace_back([&, index] {
            UserDB::User user;
            EXPECT_FALSE(db->startSession(index % 2 ? "slow" : "nobody", "wrong", user));
        });
    }
    for (auto& login : logins)
        login.join();
    done = true;
    watcher.join();
    EXPECT_EQ(peak, UserDB::maxConcurrentHashes);
}

} // namespace quarrytide
