// The user database at its real scrypt cost, where a hash takes a noticeable part of a second.

#include "net/UserDB.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "storage/AtomicDataStore.h"
#include "support/ResultText.h"
#include "support/TempDir.h"
#include "support/TimedLatch.h"

namespace quarrytide {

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
    // The login's hash waits until the other calls have returned. Had the login held the lock
    // through its hash, they would wait for the hash instead, and its wait would run out.
    TimedLatch hashStarted;
    TimedLatch othersServed;
    std::atomic<bool> servedDuringTheHash { false };
    db->setHashObserver([&] {
        hashStarted.countDown();
        servedDuringTheHash = othersServed.wait();
    });
    std::thread login([&] {
        UserDB::User user;
        EXPECT_TRUE(*db->startSession("slow", "pw", user));
    });
    ASSERT_TRUE(hashStarted.wait());
    UserDB::User other;
    EXPECT_TRUE(db->getUserInfo("other", other));
    EXPECT_TRUE(db->grantPermission("other", UserPermission::Kick));
    othersServed.countDown();
    login.join();
    EXPECT_TRUE(servedDuringTheHash.load());
    EXPECT_EQ(other.passwordHash.getCost(), PasswordHash::defaultCost);
}

TEST_F(RealCostFixture, AnUnknownNameCostsAHashLikeAWrongPassword)
{
    // Counted rather than timed: a wrong password and an unknown name each run one full hash, so
    // the answer's time does not tell which names exist.
    UserDB::User user;
    const uint64_t before = db->getHashesStarted();
    EXPECT_FALSE(*db->startSession("slow", "wrong", user));
    EXPECT_EQ(db->getHashesStarted(), before + 1);
    EXPECT_FALSE(*db->startSession("nobody", "wrong", user));
    EXPECT_EQ(db->getHashesStarted(), before + 2);
}

TEST_F(RealCostFixture, AtMostTwoPasswordsHashAtOnce)
{
    // Each hash looks at how many run as it starts; the first two keep their slots until both
    // have started, so the limit is reached whatever the threads' timing.
    TimedLatch twoStarted(2);
    std::atomic<int> peak { 0 };
    std::atomic<bool> bothStarted { true };
    db->setHashObserver([&] {
        const int running = db->runningHashes();
        for (int seen = peak.load(); running > seen && !peak.compare_exchange_weak(seen, running);) { }
        twoStarted.countDown();
        if (!twoStarted.wait())
            bothStarted = false;
    });
    std::vector<std::thread> logins;
    for (int index = 0; index < 5; ++index) {
        logins.emplace_back([&, index] {
            UserDB::User user;
            EXPECT_FALSE(*db->startSession(index % 2 ? "slow" : "nobody", "wrong", user));
        });
    }
    for (auto& login : logins)
        login.join();
    EXPECT_TRUE(bothStarted.load());
    EXPECT_EQ(peak.load(), UserDB::maxConcurrentHashes);
}

} // namespace quarrytide
