/*
 * Drives the user database against a store file in a temporary directory and checks what its calls
 * return, what the file then holds and what is logged. The fixture opens the database with a cheap
 * hash cost. Two helpers go behind its back: storedRecord() closes it and reads the raw record,
 * while storeRaw() closes it, writes arbitrary bytes as a record and opens it again. The tests
 * rely on that order, because one open database keeps a second from opening the same file.
 * recordFor() builds whole records by hand, so that costs, types and states which createUser()
 * would not write can be tried at login.
 */
#include "net/UserDB.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <crypto++/scrypt.h>
#include <gtest/gtest.h>

#include "net/TestHashCost.h"
#include "storage/AtomicDataStore.h"
#include "support/AddressSpace.h"
#include "support/CaptureStdout.h"
#include "support/ResultText.h"
#include "support/TempDir.h"

namespace quarrytide {

namespace {
// Cheap enough for many hashes per test; the real cost is measured by the benchmarks.

const char* const illegalText = "This username contains illegal characters! Only digits, letters, and -_ allowed.";

// The members depend on their order: path is built from dir, and db, declared last, is destroyed
// first, so the file is closed before the directory object goes.
struct UserDBFixture : ::testing::Test {
    TempDir dir;
    std::string path = (dir / "users.db").string();
    std::unique_ptr<UserDB> db;

    void SetUp() override
    {
        ASSERT_TRUE(AtomicDataStore::create(path));
        reopen();
    }
    // Opens a fresh database object on the same file. The policy is set to open registration again
    // each time, so a test that narrows it has to do so after its last reopen(). A higher cost may
    // be passed to see existing records through a stricter database.
    void reopen(PasswordHash::Cost cost = testCost)
    {
        db.reset();
        db = std::make_unique<UserDB>(path, cost);
        ASSERT_EQ(errorText(db->open()), "");
        db->setRegistrationPolicy({ true, true });
    }
    // The record as the file holds it, read after the database is closed.
    std::vector<uint8_t> storedRecord(const std::string& name)
    {
        // This leaves db null. A test that goes on using the database after storedRecord() has to
        // call reopen() or storeRaw() first.
        db.reset();
        AtomicDataStore store;
        EXPECT_EQ(errorText(store.open(path, true)), "");
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(foundOrError(store.read(name, bytes), error)) << error;
        return bytes;
    }
    // Writes the bytes without the database's own encoding, so a record may have a wrong length or
    // impossible fields. On return db is a new object, and whatever was read from the old one,
    // such as its hash count, no longer applies.
    void storeRaw(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        db.reset();
        {
            // The inner block closes this store before reopen() runs; otherwise the database would
            // find its file held.
            AtomicDataStore store;
            EXPECT_EQ(errorText(store.open(path, true)), "");
            AtomicDataStore::FileMap files;
            files.emplace(name, bytes);
            ASSERT_EQ(errorText(store.update(files, 0)), "");
        }
        reopen();
    }
};

// Copies rather than casts, since the byte buffer promises no alignment for a uint64_t. The value
// is read in the host's byte order, and the caller must leave at least 8 bytes after offset.
uint64_t loadU64(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
}
} // namespace

// A missing, damaged or held database is an error the server reports at start-up, never a crash,
// and its text names the user database, not a world.
TEST(UserDBOpening, AFileThatIsNotAStoreIsAnErrorText)
{
    TempDir dir;
    const std::string none = (dir / "none.db").string();
    UserDB missing(none, testCost);
    EXPECT_EQ(errorText(missing.open()), "Failed to open the user database: '" + none + "' cannot be opened.");
    const std::string damaged = (dir / "users.db").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the database opens the file.
    std::ofstream(damaged) << "not a store";
    UserDB garbage(damaged, testCost);
    EXPECT_EQ(errorText(garbage.open()),
        "Failed to open the user database: '" + damaged + "' is damaged or is not a Quarrytide user database.");

    const std::string held = (dir / "held.db").string();
    ASSERT_TRUE(AtomicDataStore::create(held));
    // This object stays alive through the second open below; its hold on the file is what that
    // open must report.
    UserDB first(held, testCost);
    ASSERT_EQ(errorText(first.open()), "");
    UserDB second(held, testCost);
    EXPECT_EQ(errorText(second.open()),
        "Failed to open the user database: '" + held
            + "' is open in another program (another server in this directory?).");
}

// Pins the stored layout: permissions at 0 and session expiry at 8, each 8 bytes, the encoded hash
// at 16 for 256 bytes, the session id at 272 for 32, the state at 304 and 7 bytes of padding, 312
// in all. A change to any offset would make existing user files unreadable, so it must fail here.
TEST_F(UserDBFixture, RecordFieldsSitAtTheirOffsets)
{
    ASSERT_TRUE(db->createUser("alice", "secret", false).first);
    ASSERT_TRUE(db->grantPermission("alice", UserPermission::Kick));
    UserDB::User session;
    ASSERT_TRUE(*db->startSession("alice", "secret", session));
    const std::vector<uint8_t> bytes = storedRecord("alice");

    ASSERT_EQ(bytes.size(), 312u);
    // Kick is bit 7 of the permission word, so granting it alone stores 128.
    EXPECT_EQ(loadU64(bytes, 0), uint64_t(1) << 7) << "permissions";
    EXPECT_EQ(static_cast<int64_t>(loadU64(bytes, 8)), session.sessionExpiry) << "session expiry";
    EXPECT_EQ(bytes[16], PasswordHash::typeScrypt) << "hash type";
    EXPECT_EQ(std::memcmp(bytes.data() + 16, session.passwordHash.encoded().data(), 256), 0) << "hash";
    // Offsets here count from the hash's start at 16. With the test cost of 4, 8, 1, bytes 145,
    // 146 and 150 of the record hold 4, 8 and 1; for the last two fields, which are four bytes
    // wide, this checks the low byte.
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
    // A hundred bytes cover the permissions, the expiry and the first 84 bytes of the hash; the
    // rest, the state included, must read as zero. The hash type is 0xab here, so looking up an
    // account does not depend on its hash being usable.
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
    // The grant makes the database write the record anew, which is how the 400 bytes become 312:
    // byte 350 is dropped, while the padding bytes at 305 and 311 survive the round trip.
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
    // The accented name is UTF-8, whose two last bytes lie outside ASCII; letters in the rule
    // means ASCII letters. The empty name gets the same answer as one with a bad character.
    for (const char* name : { "", "with space", "dot.ted", "caf\xc3\xa9", "tab\t" })
        EXPECT_EQ(db->createUser(name, "pw", false), Result(false, illegalText)) << name;
    EXPECT_TRUE(UserDB::isUsernameValid("Az09_-"));

    // The first flag says whether new accounts are accepted, the second whether they are approved
    // at once. An admin account is exempt from both: it is created while registration is closed,
    // and is approved with all permissions.
    db->setRegistrationPolicy({ false, false });
    EXPECT_EQ(db->createUser("closed", "pw", false),
        Result(false, "This server is not accepting new accounts at the moment."));
    EXPECT_EQ(db->createUser("admin", "pw", true), Result(true, "Created the admin account."));
    UserDB::User admin;
    ASSERT_TRUE(db->getUserInfo("admin", admin));
    EXPECT_EQ(admin.permissions, UserPermissions::all());
    EXPECT_EQ(admin.state, UserState::Approved);

    db->setRegistrationPolicy({ true, false });
    EXPECT_EQ(db->createUser("pending", "pw", false),
        Result(true, "Account created. An admin will now have to approve it before you can log in."));
    // The name is taken even though its account still awaits approval, and the different password
    // makes no difference.
    EXPECT_EQ(db->createUser("pending", "other", false), Result(false, "This username is already taken."));
    db->setRegistrationPolicy({ true, true });
    EXPECT_EQ(db->createUser("auto", "pw", false),
        Result(true, "Account created and automatically approved. You can now log in."));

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
    // A true result says that the password matched, not that the player may enter: a pending or
    // banned account also gets true, and the caller has to look at the state. Such a login leaves
    // the state as it was.
    EXPECT_TRUE(*db->startSession("carol", "pw", user));
    EXPECT_EQ(user.state, UserState::PendingApproval);
    EXPECT_TRUE(db->approveUser("carol"));
    EXPECT_FALSE(db->approveUser("carol")) << "only a pending account";
    EXPECT_FALSE(db->approveUser("nobody"));
    EXPECT_EQ(errorText(db->unbanUser("carol")), "User is not currently banned.");
    ASSERT_TRUE(*db->startSession("carol", "pw", user));
    EXPECT_EQ(errorText(db->unbanUser("carol")), "User is not currently banned.") << "in session";

    // Keeps the session of the last login before the ban. The login of the banned account must
    // hand back this same expiry and id, which shows that it started no new session.
    const UserDB::User beforeBan = user;
    EXPECT_EQ(errorText(db->banUser("carol")), "");
    UserDB::User banned;
    EXPECT_FALSE(*db->startSession("carol", "wrong", banned));
    ASSERT_TRUE(*db->startSession("carol", "pw", banned));
    EXPECT_EQ(banned.state, UserState::Banned);
    EXPECT_EQ(banned.sessionExpiry, beforeBan.sessionExpiry);
    EXPECT_TRUE(banned.sessionId == beforeBan.sessionId);
    EXPECT_EQ(errorText(db->unbanUser("carol")), "");
    ASSERT_TRUE(db->getUserInfo("carol", user));
    // Lifting the ban gives Approved, not the InSession state that the account had before it.
    EXPECT_EQ(user.state, UserState::Approved);

    EXPECT_EQ(errorText(db->banUser("nobody")), "User does not exist.");
    EXPECT_EQ(errorText(db->unbanUser("nobody")), "User does not exist.");
}

TEST_F(UserDBFixture, SessionsAndSaltsAreFreshEachTime)
{
    ASSERT_TRUE(db->createUser("dave", "same", false).first);
    ASSERT_TRUE(db->createUser("erin", "same", false).first);
    UserDB::User first;
    UserDB::User second;
    ASSERT_TRUE(*db->startSession("dave", "same", first));
    ASSERT_TRUE(*db->startSession("dave", "same", second));
    EXPECT_FALSE(first.sessionId == second.sessionId);
    EXPECT_EQ(second.state, UserState::InSession);
    // The login took its time before this clock reading, so its expiry may lie a little below now
    // plus the lifetime; 5 seconds are allowed for a slow host.
    EXPECT_GE(second.sessionExpiry, static_cast<int64_t>(std::time(nullptr)) + UserDB::sessionLifetimeSeconds - 5);

    UserDB::User erin;
    ASSERT_TRUE(db->getUserInfo("erin", erin));
    EXPECT_FALSE(erin.passwordHash.sameAs(first.passwordHash));
    // Compares the 64 bytes of salt and 64 of key that follow the type byte. Type and costs are
    // equal for both accounts, so a difference here has to come from the salt, the password being
    // the same.
    EXPECT_NE(std::memcmp(erin.passwordHash.encoded().data() + 1, first.passwordHash.encoded().data() + 1, 128), 0);

    UserDB::User untouched;
    // A marker value: a failed login, whether by wrong password or unknown name, must leave the
    // caller's user untouched.
    untouched.sessionExpiry = 42;
    EXPECT_FALSE(*db->startSession("dave", "wrong", untouched));
    EXPECT_FALSE(*db->startSession("nobody", "same", untouched));
    EXPECT_EQ(untouched.sessionExpiry, 42);
}

TEST_F(UserDBFixture, OldHashesStillLogInAndAreRewrittenStronger)
{
    // A record of the first format: type 1, scrypt with N = 2, r = 8, p = 1.
    std::vector<uint8_t> record(312, 0);
    // The cost bytes from 145 on stay zero, since for this type the costs follow from the type
    // itself. A record of the current type with zero costs is refused instead.
    record[16] = PasswordHash::typeLegacyScrypt;
    // Any fixed salt will do; the cast keeps the low byte, so index 36 gives 253 and index 37
    // gives 260, stored as 4.
    for (size_t index = 0; index < 64; ++index)
        record[17 + index] = static_cast<uint8_t>(index * 7 + 1);
    const std::string password = "legacy password";
    // The key goes to bytes 81 to 144, right after the salt. The library takes N itself here, not
    // its logarithm.
    CryptoPP::Scrypt().DeriveKey(record.data() + 81, 64, reinterpret_cast<const CryptoPP::byte*>(password.data()),
        password.size(), record.data() + 17, 64, 2, 8, 1);
    record[304] = uint8_t(UserState::Approved);
    storeRaw("frank", record);

    UserDB::User user;
    EXPECT_FALSE(*db->startSession("frank", "wrong", user));
    ASSERT_TRUE(*db->startSession("frank", password, user));
    ASSERT_TRUE(db->needsRehash(user));
    // The hash passed last is the one the login saw. The upgrade is written while the record still
    // holds that hash, which keeps it from undoing a password change made in between.
    db->upgradePasswordHash("frank", password, user.passwordHash);

    const auto stored = storedRecord("frank");
    EXPECT_EQ(stored[16], PasswordHash::typeScrypt);
    EXPECT_EQ(stored[16 + 129], testCost.log2Cost);
    reopen();
    UserDB::User again;
    ASSERT_TRUE(*db->startSession("frank", password, again));
    EXPECT_FALSE(db->needsRehash(again));
    // A database set to a higher cost sees the record as weaker.
    reopen({ 5, 8, 1 });
    // The record was rewritten with log2 N of 4, so N is 16, while this database asks for 32.
    ASSERT_TRUE(db->getUserInfo("frank", again));
    EXPECT_TRUE(db->needsRehash(again));
}

TEST_F(UserDBFixture, AnUpgradeLosesToAPasswordChangedMeanwhile)
{
    ASSERT_TRUE(db->createUser("gina", "pw", false).first);
    UserDB::User user;
    ASSERT_TRUE(db->getUserInfo("gina", user));
    // Stands for the hash an earlier login saw. As it differs from the stored one, the upgrade
    // must leave the record alone, although the password given is right.
    PasswordHash other;
    ASSERT_TRUE(other.assign("unrelated", testCost));
    db->upgradePasswordHash("gina", "pw", other);
    UserDB::User after;
    ASSERT_TRUE(db->getUserInfo("gina", after));
    EXPECT_TRUE(after.passwordHash.sameAs(user.passwordHash));
}

namespace {
// A 312-byte record of an approved account whose password is "pw", hashed with the given type
// byte and costs; the key is derived only where the library accepts the costs.
std::vector<uint8_t> recordFor(uint8_t type, PasswordHash::Cost cost, uint8_t state, bool deriveKey)
{
    std::vector<uint8_t> record(312, 0);
    record[16] = type;
    for (size_t index = 0; index < 64; ++index)
        record[17 + index] = static_cast<uint8_t>(index * 5 + 3);
    record[16 + 129] = cost.log2Cost;
    // The two four-byte costs are copied because they start at offsets 146 and 150, and 146 is not
    // aligned for them.
    std::memcpy(record.data() + 16 + 130, &cost.blockSize, 4);
    std::memcpy(record.data() + 16 + 134, &cost.parallelization, 4);
    // Without this step the key stays zero, which suits records that are refused before any key is
    // compared.
    if (deriveKey) {
        const std::string password = "pw";
        // The shift is done in 64 bits, and turns the stored logarithm into N: 4 gives 16, and 10
        // gives 1024.
        CryptoPP::Scrypt().DeriveKey(record.data() + 81, 64, reinterpret_cast<const CryptoPP::byte*>(password.data()),
            password.size(), record.data() + 17, 64, CryptoPP::word64(1) << cost.log2Cost, cost.blockSize,
            cost.parallelization);
    }
    record[304] = state;
    return record;
}
} // namespace

// A record that cannot be trusted refuses its logins with an error line naming the account, and
// costs no hash when its fields alone show it; the server goes on.
TEST_F(UserDBFixture, DamagedRecordsRefuseTheirLoginsWithALogLine)
{
    struct Case {
        const char* what;
        uint8_t type;
        PasswordHash::Cost cost;
        uint8_t state;
        // Empty for a sound record, which logs in.
        std::string refusal;
        // How many hashes the login may start: none where the fields alone show the damage, one
        // for a sound record.
        uint64_t hashes;
    };
    // Scrypt needs about 128 * r * N bytes. The first row takes 128 * 16 * 1024, or 2 MiB, and
    // passes with r and p at their limits. With r 16 and N 2^17 both are within their own limits,
    // but together they take 256 MiB, so the product needs a check of its own. The cost rows match
    // just the bracketed end of the message.
    const Case cases[] = {
        { "r and p at their limits", 2, { 10, 16, 2 }, 0, "", 1 },
        { "an unknown account state", 2, testCost, 9, "its record is damaged (unknown account state 9)", 0 },
        { "an unknown hash type", 3, testCost, 0, "unrecognized password hash type 3", 0 },
        { "N above 2^17", 2, { 18, 1, 1 }, 0, "(log2 N 18, r 1, p 1)", 0 },
        { "r above 16", 2, { 10, 17, 1 }, 0, "(log2 N 10, r 17, p 1)", 0 },
        { "p above 2", 2, { 10, 8, 3 }, 0, "(log2 N 10, r 8, p 3)", 0 },
        { "memory above 128 MiB", 2, { 17, 16, 1 }, 0, "(log2 N 17, r 16, p 1)", 0 },
        { "N of 2^40", 2, { 40, 8, 1 }, 0, "(log2 N 40, r 8, p 1)", 0 },
        { "zero costs", 2, { 0, 0, 0 }, 0, "(log2 N 0, r 0, p 0)", 0 },
    };
    for (const Case& entry : cases) {
        const bool derivable = entry.refusal.empty();
        storeRaw("acct", recordFor(entry.type, entry.cost, entry.state, derivable));
        // Read after storeRaw(), which has replaced the database object and its count.
        const uint64_t before = db->getHashesStarted();
        UserDB::User user;
        // Starts after storeRaw() as well, because opening the database logs damaged records too
        // and those lines would mix with the login's. It is finished before the checks, so that
        // their failure messages are not swallowed.
        CaptureStdout capture;
        const bool loggedIn = *db->startSession("acct", "pw", user);
        const std::string log = capture.finish();
        EXPECT_EQ(db->getHashesStarted(), before + entry.hashes) << entry.what;
        if (derivable) {
            EXPECT_TRUE(loggedIn) << entry.what;
            continue;
        }
        EXPECT_FALSE(loggedIn) << entry.what;
        EXPECT_NE(log.find("[ERROR] The login of account 'acct' is refused: "), std::string::npos) << entry.what << log;
        EXPECT_NE(log.find(entry.refusal), std::string::npos) << entry.what << log;
    }
}

// A key derivation that throws (here: its 128 MiB cannot be had) is one refused login, logged
// under the account's name; the next login goes on as usual.
TEST_F(UserDBFixture, AKeyDerivationThatThrowsIsARefusedLogin)
{
    // In this style the child process starts the test program afresh and runs this test again up
    // to the exit check, so it stores both records itself instead of inheriting a forked copy of a
    // process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit below allows";
#endif
    // 128 * 8 * 2^17 bytes is exactly 128 MiB: within the accepted costs, so the derivation is
    // tried, but far more than the 48 MiB left to the child. No key is needed, since the
    // derivation fails before one could be compared.
    storeRaw("big", recordFor(2, { 17, 8, 1 }, 0, false));
    storeRaw("small", recordFor(2, testCost, 0, true));
    const auto loginWithLittleMemory = [this] {
        // The exit check matches the child's standard error, while the log goes to standard
        // output.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        // The limit is relative to what the process already uses, measured in the child just
        // before it is set, so that small allocations and the cheap hash still succeed.
        const rlim_t room = addressSpaceInUse() + 48 * 1024 * 1024;
        const rlimit limit { room, room };
        setrlimit(RLIMIT_AS, &limit);
        UserDB::User user;
        // The exit code tells the outcomes apart: 1 if the big account got in, 2 if the small one
        // was refused afterwards, 0 if both went as they should. _Exit leaves without running
        // destructors or exit handlers.
        if (*db->startSession("big", "pw", user))
            std::_Exit(1);
        std::_Exit(*db->startSession("small", "pw", user) ? 0 : 2);
    };
    EXPECT_EXIT(loginWithLittleMemory(), testing::ExitedWithCode(0),
        "\\[ERROR\\] The login of account 'big' is refused: the key derivation failed: ");
}

// Logged when the database opens, before anyone tries to log in.
TEST_F(UserDBFixture, OpeningNamesTheAccountsWhoseRecordsAreDamaged)
{
    storeRaw("fine", recordFor(2, testCost, 0, true));
    storeRaw("broken", recordFor(2, testCost, 200, true));
    CaptureStdout capture;
    // storeRaw() has already opened the database on this record, but outside the capture. This
    // open must succeed as well, as reopen() asserts: one damaged account state does not keep the
    // server from starting.
    reopen();
    const std::string log = capture.finish();
    EXPECT_NE(log.find("[ERROR] The record of account 'broken' is damaged (unknown account state 200): its logins will "
                       "be refused."),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("'fine'"), std::string::npos) << log;
}

// Every account created can log in: a name or password that a login request cannot carry is
// refused with the reason the login and registration forms give.
TEST_F(UserDBFixture, AccountsThatNoLoginCanCarryAreRefusedWithTheFormsReasons)
{
    const std::string nameText = "The user name may be at most 223 bytes long.";
    const std::string passwordText = "The password may be at most 253 bytes long.";
    const std::string togetherText = "The user name and the password may be at most 254 bytes long together.";
    // The rows sit on both sides of each limit: 223 + 31 is 254 and passes, 223 + 32 is 255 and
    // does not. Where several limits are broken the order of the reasons shows: 255 and 255 names
    // the user name, and 1 + 254 names the password rather than the sum.
    const struct {
        size_t name;
        size_t password;
        std::string refusal;
    } cases[] = {
        { 255, 255, nameText },
        { 200, 100, togetherText },
        { 223, 31, "" },
        { 224, 1, nameText },
        { 223, 32, togetherText },
        { 1, 253, "" },
        { 1, 254, passwordText },
        { 127, 127, "" },
        { 127, 128, togetherText },
    };
    // Admin accounts skip the registration policy but not these limits, so both kinds run through
    // the same rows.
    for (bool admin : { false, true }) {
        for (size_t index = 0; index < std::size(cases); ++index) {
            // With nine rows the first letters run from a to i for admins and from n to v for
            // others, so no row meets a taken name. Row lengths start at 1, which keeps the
            // subtraction below from wrapping.
            const auto& test = cases[index];
            // Each name is new: its first letter says which case and which kind of account.
            const std::string name
                = std::string(1, char((admin ? 'a' : 'n') + index)) + std::string(test.name - 1, 'x');
            const auto [created, message] = db->createUser(name, std::string(test.password, 'p'), admin);
            EXPECT_EQ(created, test.refusal.empty()) << test.name << " + " << test.password;
            if (!test.refusal.empty()) {
                EXPECT_EQ(message, test.refusal) << test.name << " + " << test.password;
            }
            // Ties the database to the shared check: both must give the same reason, and an empty
            // text means acceptable.
            EXPECT_EQ(getCredentialsError(name, std::string(test.password, 'p')), test.refusal);
            UserDB::User user;
            EXPECT_EQ(db->getUserInfo(name, user), test.refusal.empty()) << test.name << " + " << test.password;
        }
    }
}

TEST_F(UserDBFixture, ANameTooLongForALoginIsAFailedRegistration)
{
    // Valid characters, but longer than a stored name may be.
    const std::string tooLong(70000, 'n');
    CaptureStdout capture;
    const auto [created, message] = db->createUser(tooLong, "pw", false);
    capture.finish();
    EXPECT_FALSE(created);
    EXPECT_EQ(message, "The user name may be at most 223 bytes long.");
    UserDB::User user;
    EXPECT_FALSE(db->getUserInfo(tooLong, user));
    EXPECT_TRUE(db->createUser("after", "pw", false).first) << "the database goes on";
    // Looks again after reading the file afresh, so the refused name is shown to be absent from
    // the file and not just from memory.
    reopen();
    EXPECT_FALSE(db->getUserInfo(tooLong, user));
    EXPECT_TRUE(db->getUserInfo("after", user));
}

// The whole file is read at open: damage stops the start with the account's name, where it would
// otherwise have shown only as a missing account at that account's next login.
TEST(UserDBOpening, DamageAnywhereStopsTheOpenWithAClearError)
{
    const std::string victim = "damagedaccount";
    struct Case {
        const char* what;
        // Changes the file's bytes; pos is where the victim's stored name begins.
        void (*damage)(std::vector<unsigned char>& bytes, size_t pos);
        // The start of the expected text; the message may go on after it.
        std::string error;
    };
    // The first and last rows change the same byte. With X the name is still a valid user name, so
    // the fault shows when the name is looked up; with a space the name itself is refused.
    const Case cases[] = {
        { "a stored name no longer leads to its record",
            [](std::vector<unsigned char>& bytes, size_t pos) { bytes[pos] = 'X'; },
            "Failed to open the user database: the record of 'Xamagedaccount' is not where its name leads" },
        { "a record that does not inflate",
            [](std::vector<unsigned char>& bytes, size_t pos) {
                // The victim's name is 14 bytes long, so pos + 14 is the first byte after it, and
                // the loop flips bits in the ten bytes from pos + 16 to pos + 25. The name stays
                // intact, which lets the error name the account.
                for (size_t index = 2; index < 12; ++index)
                    bytes[pos + 14 + index] ^= 0x5a;
            },
            "Failed to open the user database: the record of 'damagedaccount' cannot be read: Failed to uncompress "
            "file data." },
        { "a stored name that is not a user name",
            [](std::vector<unsigned char>& bytes, size_t pos) { bytes[pos] = ' '; },
            "Failed to open the user database: the account name ' amagedaccount' is not a user name" },
    };
    for (const Case& entry : cases) {
        TempDir dir;
        const std::string path = (dir / "users.db").string();
        ASSERT_TRUE(AtomicDataStore::create(path));
        {
            // The block closes the database before the file is read and rewritten below. The
            // second account, keeper, is sound, so a single bad record among good ones has to stop
            // the open.
            UserDB db(path, testCost);
            ASSERT_EQ(errorText(db.open()), "");
            db.setRegistrationPolicy({ true, true });
            ASSERT_TRUE(db.createUser("keeper", "pw", false).first);
            ASSERT_TRUE(db.createUser(victim, "pw", false).first);
        }
        std::vector<unsigned char> bytes = readWholeBinaryFile(path);
        // Finding the name this way relies on the store keeping names uncompressed in the file.
        const auto found = std::search(bytes.begin(), bytes.end(), victim.begin(), victim.end());
        ASSERT_NE(found, bytes.end());
        entry.damage(bytes, static_cast<size_t>(found - bytes.begin()));
        writeWholeFile(path, std::string(bytes.begin(), bytes.end()));
        UserDB reopened(path, testCost);
        const std::string error = errorText(reopened.open());
        EXPECT_EQ(error.substr(0, entry.error.size()), entry.error) << entry.what << ": " << error;
    }
}

TEST(SessionID, ComparesAllBytes)
{
    UserDB::SessionID left = UserDB::SessionID::generate();
    UserDB::SessionID right = left;
    EXPECT_TRUE(left == right);
    // The first, an inner and the last of the 32 bytes. Starting from a fresh copy each round
    // leaves a single differing bit, so a comparison that stopped short would be caught.
    for (size_t index : { size_t(0), size_t(17), size_t(31) }) {
        right = left;
        right.bytes[index] ^= 1;
        EXPECT_FALSE(left == right) << index;
    }
}

} // namespace quarrytide
