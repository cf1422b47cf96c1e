#include "net/UserDB.h"

#include <fstream>
#include <crypto++/scrypt.h>

#include <cstring>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "net/TestHashCost.h"
#include "storage/AtomicDataStore.h"
#include "support/CaptureStdout.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
// Cheap enough for many hashes per test; the real cost is measured by the benchmarks.

const char* const illegalText = "This username contains illegal characters! Only digits, letters, and -_ allowed.";

struct UserDBFixture : ::testing::Test {
    TempDir dir;
    std::string path = (dir / "users.db").string();
    std::unique_ptr<UserDB> db;

    void SetUp() override
    {
        ASSERT_TRUE(AtomicDataStore::create(path));
        reopen();
    }
    void reopen(PasswordHash::Cost cost = testCost)
    {
        db.reset();
        db = std::make_unique<UserDB>(path, cost);
        ASSERT_EQ(db->open(), "");
        db->setRegistrationPolicy({ true, true });
    }
    // The record as the file holds it, read after the database is closed.
    std::vector<uint8_t> storedRecord(const std::string& name)
    {
        db.reset();
        AtomicDataStore store(path, true);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(store.read(name, bytes, error)) << error;
        return bytes;
    }
    void storeRaw(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        db.reset();
        {
            AtomicDataStore store(path, true);
            AtomicDataStore::FileMap files;
            files.emplace(name, bytes);
            ASSERT_EQ(store.update(files, 0), "");
        }
        reopen();
    }
};

uint64_t loadU64(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
}
} // namespace

// A missing or damaged database is an error the server reports at start-up, never a crash.
TEST(UserDBOpening, AFileThatIsNotAStoreIsAnErrorText)
{
    TempDir dir;
    UserDB missing((dir / "none.db").string(), testCost);
    EXPECT_NE(missing.open().find("Failed to open the user database: "), std::string::npos);
    const std::string damaged = (dir / "users.db").string();
    std::ofstream(damaged) << "not a store";
    UserDB garbage(damaged, testCost);
    EXPECT_NE(garbage.open().find("Failed to open the user database: "), std::string::npos);
}

TEST_F(UserDBFixture, RecordFieldsSitAtTheirOffsets)
{
    ASSERT_TRUE(db->createUser("alice", "secret", false).first);
    ASSERT_TRUE(db->grantPermission("alice", UserPermission::Kick));
    UserDB::User session;
    ASSERT_TRUE(db->startSession("alice", "secret", session));
    const std::vector<uint8_t> bytes = storedRecord("alice");

    ASSERT_EQ(bytes.size(), 312u);
    EXPECT_EQ(loadU64(bytes, 0), uint64_t(1) << 7) << "permissions";
    EXPECT_EQ(static_cast<int64_t>(loadU64(bytes, 8)), session.sessionExpiry) << "session expiry";
    EXPECT_EQ(bytes[16], PasswordHash::typeScrypt) << "hash type";
    EXPECT_EQ(std::memcmp(bytes.data() + 16, session.passwordHash.encoded().data(), 256), 0) << "hash";
    EXPECT_EQ(bytes[16 + 129], testCost.log2Cost) << "stored cost after the key";
    EXPECT_EQ(bytes[16 + 130], testCost.blockSize);
    EXPECT_EQ(bytes[16 + 134], testCost.parallelization);
    EXPECT_EQ(std::memcmp(bytes.data() + 272, session.sessionId.bytes.data(), 32), 0) << "session id";
    EXPECT_EQ(bytes[304], uint8_t(UserState::InSession)) << "state";
    for (size_t offset = 305; offset < 312; ++offset)
        EXPECT_EQ(bytes[offset], 0) << "padding at " << offset;
}

TEST_F(UserDBFixture, ShortValuesLoadZeroFilledAndLongOnesAreCut)
{
    std::vector<uint8_t> shortValue(100, 0xab);
    storeRaw("short", shortValue);
    UserDB::User user;
    ASSERT_TRUE(db->getUserInfo("short", user));
    const auto encoded = user.encode();
    for (size_t offset = 0; offset < 312; ++offset)
        ASSERT_EQ(encoded[offset], offset < 100 ? 0xab : 0) << offset;

    std::vector<uint8_t> longValue(400, 0);
    longValue[305] = 7; // padding is carried through
    longValue[311] = 9;
    longValue[350] = 1;
    storeRaw("long", longValue);
    ASSERT_TRUE(db->getUserInfo("long", user));
    EXPECT_EQ(user.padding[0], 7);
    EXPECT_EQ(user.padding[6], 9);
    ASSERT_TRUE(db->grantPermission("long", UserPermission::Noclip));
    const auto stored = storedRecord("long");
    ASSERT_EQ(stored.size(), 312u);
    EXPECT_EQ(stored[305], 7);
    EXPECT_EQ(stored[311], 9);
}

TEST_F(UserDBFixture, ChangesAreInTheFileWhenTheCallReturns)
{
    ASSERT_TRUE(db->createUser("bob", "pw", false).first);
    ASSERT_TRUE(db->grantPermission("bob", UserPermission::Kick));
    EXPECT_EQ(loadU64(storedRecord("bob"), 0), uint64_t(1) << 7);
    reopen();
    ASSERT_TRUE(db->revokePermission("bob", UserPermission::Kick));
    EXPECT_EQ(loadU64(storedRecord("bob"), 0), 0u);
    reopen();
    EXPECT_FALSE(db->grantPermission("nobody", UserPermission::Kick));
    EXPECT_FALSE(db->revokePermission("nobody", UserPermission::Kick));
}

TEST_F(UserDBFixture, CreateUserAnswersWithItsExactTexts)
{
    using Result = std::pair<bool, std::string>;
    for (const char* name : { "", "with space", "dot.ted", "caf\xc3\xa9", "tab\t" })
        EXPECT_EQ(db->createUser(name, "pw", false), Result(false, illegalText)) << name;
    EXPECT_TRUE(UserDB::isUsernameValid("Az09_-"));

    db->setRegistrationPolicy({ false, false });
    EXPECT_EQ(db->createUser("closed", "pw", false), Result(false, "This server is not accepting new accounts at the moment."));
    EXPECT_EQ(db->createUser("admin", "pw", true), Result(true, "Created the admin account."));
    UserDB::User admin;
    ASSERT_TRUE(db->getUserInfo("admin", admin));
    EXPECT_EQ(admin.permissions, UserPermissions::all());
    EXPECT_EQ(admin.state, UserState::Approved);

    db->setRegistrationPolicy({ true, false });
    EXPECT_EQ(db->createUser("pending", "pw", false),
        Result(true, "Account created. An admin will now have to approve it before you can log in."));
    EXPECT_EQ(db->createUser("pending", "other", false), Result(false, "This username is already taken."));
    db->setRegistrationPolicy({ true, true });
    EXPECT_EQ(db->createUser("auto", "pw", false), Result(true, "Account created and automatically approved. You can now log in."));

    UserDB::User user;
    ASSERT_TRUE(db->getUserInfo("pending", user));
    EXPECT_EQ(user.state, UserState::PendingApproval);
    EXPECT_EQ(user.permissions.getBits(), 0u);
    EXPECT_FALSE(db->getUserInfo("bad name", user));
    EXPECT_FALSE(db->getUserInfo("missing", user));
}

TEST_F(UserDBFixture, StatesMoveByApprovalBanAndUnban)
{
    db->setRegistrationPolicy({ true, false });
    ASSERT_TRUE(db->createUser("carol", "pw", false).first);
    UserDB::User user;
    EXPECT_TRUE(db->startSession("carol", "pw", user));
    EXPECT_EQ(user.state, UserState::PendingApproval);
    EXPECT_TRUE(db->approveUser("carol"));
    EXPECT_FALSE(db->approveUser("carol")) << "only a pending account";
    EXPECT_FALSE(db->approveUser("nobody"));
    EXPECT_EQ(db->unbanUser("carol"), "User is not currently banned.");
    ASSERT_TRUE(db->startSession("carol", "pw", user));
    EXPECT_EQ(db->unbanUser("carol"), "User is not currently banned.") << "in session";

    const UserDB::User beforeBan = user;
    EXPECT_EQ(db->banUser("carol"), "");
    UserDB::User banned;
    EXPECT_FALSE(db->startSession("carol", "wrong", banned));
    ASSERT_TRUE(db->startSession("carol", "pw", banned));
    EXPECT_EQ(banned.state, UserState::Banned);
    EXPECT_EQ(banned.sessionExpiry, beforeBan.sessionExpiry);
    EXPECT_TRUE(banned.sessionId == beforeBan.sessionId);
    EXPECT_EQ(db->unbanUser("carol"), "");
    ASSERT_TRUE(db->getUserInfo("carol", user));
    EXPECT_EQ(user.state, UserState::Approved);

    EXPECT_EQ(db->banUser("nobody"), "User does not exist.");
    EXPECT_EQ(db->unbanUser("nobody"), "User does not exist.");
}

TEST_F(UserDBFixture, SessionsAndSaltsAreFreshEachTime)
{
    ASSERT_TRUE(db->createUser("dave", "same", false).first);
    ASSERT_TRUE(db->createUser("erin", "same", false).first);
    UserDB::User first;
    UserDB::User second;
    ASSERT_TRUE(db->startSession("dave", "same", first));
    ASSERT_TRUE(db->startSession("dave", "same", second));
    EXPECT_FALSE(first.sessionId == second.sessionId);
    EXPECT_EQ(second.state, UserState::InSession);
    EXPECT_GE(second.sessionExpiry, static_cast<int64_t>(std::time(nullptr)) + UserDB::sessionLifetimeSeconds - 5);

    UserDB::User erin;
    ASSERT_TRUE(db->getUserInfo("erin", erin));
    EXPECT_FALSE(erin.passwordHash.sameAs(first.passwordHash));
    EXPECT_NE(std::memcmp(erin.passwordHash.encoded().data() + 1, first.passwordHash.encoded().data() + 1, 128), 0);

    UserDB::User untouched;
    untouched.sessionExpiry = 42;
    EXPECT_FALSE(db->startSession("dave", "wrong", untouched));
    EXPECT_FALSE(db->startSession("nobody", "same", untouched));
    EXPECT_EQ(untouched.sessionExpiry, 42);
}

TEST_F(UserDBFixture, OldHashesStillLogInAndAreRewrittenStronger)
{
    // A record of the first format: type 1, scrypt with N = 2, r = 8, p = 1.
    std::vector<uint8_t> record(312, 0);
    record[16] = PasswordHash::typeLegacyScrypt;
    for (size_t index = 0; index < 64; ++index)
        record[17 + index] = static_cast<uint8_t>(index * 7 + 1);
    const std::string password = "legacy password";
    CryptoPP::Scrypt().DeriveKey(record.data() + 81, 64, reinterpret_cast<const CryptoPP::byte*>(password.data()),
        password.size(), record.data() + 17, 64, 2, 8, 1);
    record[304] = uint8_t(UserState::Approved);
    storeRaw("frank", record);

    UserDB::User user;
    EXPECT_FALSE(db->startSession("frank", "wrong", user));
    ASSERT_TRUE(db->startSession("frank", password, user));
    ASSERT_TRUE(db->needsRehash(user));
    db->upgradePasswordHash("frank", password, user.passwordHash);

    const auto stored = storedRecord("frank");
    EXPECT_EQ(stored[16], PasswordHash::typeScrypt);
    EXPECT_EQ(stored[16 + 129], testCost.log2Cost);
    reopen();
    UserDB::User again;
    ASSERT_TRUE(db->startSession("frank", password, again));
    EXPECT_FALSE(db->needsRehash(again));
    // A database set to a higher cost sees the record as weaker.
    reopen({ 5, 8, 1 });
    ASSERT_TRUE(db->getUserInfo("frank", again));
    EXPECT_TRUE(db->needsRehash(again));
}

TEST_F(UserDBFixture, AnUpgradeLosesToAPasswordChangedMeanwhile)
{
    ASSERT_TRUE(db->createUser("gina", "pw", false).first);
    UserDB::User user;
    ASSERT_TRUE(db->getUserInfo("gina", user));
    PasswordHash other;
    other.assign("unrelated", testCost);
    db->upgradePasswordHash("gina", "pw", other);
    UserDB::User after;
    ASSERT_TRUE(db->getUserInfo("gina", after));
    EXPECT_TRUE(after.passwordHash.sameAs(user.passwordHash));
}

TEST(PasswordHash, UnknownTypesAndExcessiveCostsAreRefused)
{
    std::array<uint8_t, 256> bytes {};
    bytes[0] = 3;
    PasswordHash unknown;
    unknown.decode(bytes.data());
    CaptureStdout capture;
    EXPECT_FALSE(unknown == std::string("pw"));
    const std::string log = capture.finish();
    EXPECT_NE(log.find("[ERROR] Unrecognized password hash type 3: the login is refused."), std::string::npos) << log;

    // A record asking for N = 2^40 would take all memory: it fails to verify instead.
    bytes[0] = PasswordHash::typeScrypt;
    bytes[129] = 40;
    bytes[130] = 8;
    bytes[134] = 1;
    PasswordHash greedy;
    greedy.decode(bytes.data());
    EXPECT_FALSE(greedy == std::string("pw"));
}

TEST(SessionID, ComparesAllBytes)
{
    UserDB::SessionID left = UserDB::SessionID::generate();
    UserDB::SessionID right = left;
    EXPECT_TRUE(left == right);
    for (size_t index : { size_t(0), size_t(17), size_t(31) }) {
        right = left;
        right.bytes[index] ^= 1;
        EXPECT_FALSE(left == right) << index;
    }
}

}  // namespace quarrytide
