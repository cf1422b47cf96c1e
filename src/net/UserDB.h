#pragma once
// The server's accounts: one 312-byte record per user name in an atomic data store, with the
// account's permissions, password hash, login session and state. Every change is written to the
// file before the call returns.
//
// Any thread may call any operation once open has returned. One lock guards the cache and the
// store; password hashes are computed outside it (look up, release, hash, re-take, re-check), at
// most two at a time, in the order the callers came.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "entities/UserPermission.h"
#include "foundation/Result.h"
#include "net/FairSlots.h"
#include "net/PasswordHash.h"
#include "storage/StoredFileKind.h"

namespace quarrytide {

class AtomicDataStore;

enum class UserState : uint8_t {
    Approved = 0,
    InSession = 1,
    Banned = 2,
    PendingApproval = 3,
};

class UserDB {
public:
    // 32 opaque bytes naming a login session; all zero means none.
    struct SessionID {
        std::array<uint8_t, 32> bytes {};

        // Fresh bytes from the system's random source.
        static SessionID generate();
        // All 32 bytes, in constant time.
        bool operator==(const SessionID& other) const;
    };

    // One account as stored: encoded field by field at the offsets of the file format.
    struct User {
        static constexpr size_t encodedSize = 312;
        // A record is encodedSize bytes; the margin leaves room for fields a later build adds.
        static constexpr StoredFileKind recordKind { "account record", 4096 };
        static constexpr size_t permissionsOffset = 0;
        static constexpr size_t sessionExpiryOffset = 8;
        static constexpr size_t passwordHashOffset = 16;
        static constexpr size_t sessionIdOffset = 272;
        static constexpr size_t stateOffset = 304;
        static constexpr size_t paddingOffset = 305;

        UserPermissions permissions;
        int64_t sessionExpiry = 0;
        PasswordHash passwordHash;
        SessionID sessionId;
        UserState state = UserState::Approved;
        std::array<uint8_t, 7> padding {};

        std::array<uint8_t, encodedSize> encode() const;
        // The first min(length, 312) bytes over a zeroed record: a short value leaves the rest zero.
        static User decode(const uint8_t* data, size_t length);
        // Whether a login may trust this record; fails with why not: an unknown state, or a
        // password hash that cannot be checked.
        Result<void> soundness() const;
    };

    // What the server's settings say about accounts that users ask for themselves.
    struct RegistrationPolicy {
        bool allowRegisterRequests = false;
        bool autoApproveRegisterRequests = false;
    };

    static constexpr int64_t sessionLifetimeSeconds = 604800;
    // Failure texts of the account changes that callers tell apart from a file's failure.
    static constexpr const char* noSuchUserText = "User does not exist.";
    static constexpr const char* notPendingText = "User is not pending approval.";
    // The failure of a password login given up before its hash (see startSession).
    static constexpr const char* abandonedText = "The login was given up before its password was checked.";
    // Why a name that isUsernameValid refuses gets no account.
    static constexpr const char* illegalNameText
        = "This username contains illegal characters! Only digits, letters, and -_ allowed.";
    // A server has no console: once no account that may log in can unban, a ban is for good.
    static constexpr const char* lastUnbanHolderText = "User is the last one who holds the 'UnbanUsers' permission.";

    // Keeps the path; touches no file. New hashes are made at the given cost.
    explicit UserDB(std::string path, PasswordHash::Cost hashCost = PasswordHash::defaultCost);
    ~UserDB();
    UserDB(const UserDB&) = delete;
    UserDB& operator=(const UserDB&) = delete;

    // Opens the store and reads every record once, so that damage shows here, as the server's
    // start-up error, and not as an account that is missing at a later login. Fails with why the
    // file cannot be used. Called once, before other threads use it.
    Result<void> open();

    void setRegistrationPolicy(RegistrationPolicy policy);

    // Whether the account was created, and the message for the user. A name or password that no
    // login could carry is refused with getCredentialsError's reason, a name the store cannot
    // keep like any unusable name; a file that cannot be read or written refuses the
    // account with the reason, which is also logged.
    std::pair<bool, std::string> createUser(std::string name, std::string password, bool admin);
    // False for an unknown name, and for a file that cannot be read (logged).
    bool getUserInfo(std::string name, User& out);
    // A password login. False for an unknown name or a wrong password (both cost one hash), and
    // for a record that cannot be trusted (an unknown state, a hash that cannot be checked), which
    // is logged with the account's name; true with the record copied out otherwise, also for a
    // banned or pending account, whose state the caller reports. Approved accounts get a new
    // session first. Fails with the reason when the file cannot be read or the new session
    // cannot be written; the record then stays as it was. stillWanted, when given, is asked once
    // the hash's turn has come, known and unknown names alike: false gives the login up without a
    // hash, failing with abandonedText.
    Result<bool> startSession(
        std::string name, std::string password, User& out, const std::function<bool()>& stillWanted = {});
    // Each fails with the reason shown to whoever asked: no such user, a state the change does not
    // apply to, or a file that cannot be read or written (the record then stays as it was). The
    // last account that may log in and holds UnbanUsers can be neither banned nor stripped of it.
    Result<void> approveUser(std::string name);
    Result<void> grantPermission(std::string name, UserPermission permission);
    Result<void> revokePermission(std::string name, UserPermission permission);
    Result<void> banUser(std::string name);
    Result<void> unbanUser(std::string name);

    // Whether a login with this record should store a new hash at this database's cost.
    bool needsRehash(const User& user) const { return user.passwordHash.isWeakerThan(hashCost); }
    // Replaces a verified weaker hash with one at this database's cost, unless the record's hash
    // changed meanwhile. Meant to run after the login was handed on, so it does not delay it.
    void upgradePasswordHash(std::string name, std::string password, const PasswordHash& verified);

    // For tests: runs on the hashing thread inside each hash slot, just before the hash, with no
    // lock of the database held. Set before other threads use the database.
    void setHashObserver(std::function<void()> observer) { hashObserver = std::move(observer); }

    // How many password hashes run at this moment (at most maxConcurrentHashes).
    int runningHashes() const { return hashesRunning.load(); }
    // Password hashes computed or verified so far.
    uint64_t getHashesStarted() const { return hashesStarted.load(); }
    static constexpr int maxConcurrentHashes = 2;

    // Every character an ASCII digit or letter, '_' or '-'.
    static bool isUsernameValid(const std::string& name);
    // Whether the byte is one of the four account states.
    static bool isKnownState(UserState state);

private:
    std::string path;
    std::unique_ptr<AtomicDataStore> store;
    std::shared_mutex lock;
    std::unordered_map<std::string, User> cache;
    const PasswordHash::Cost hashCost;
    RegistrationPolicy policy;
    // Each hash takes tens of MiB: a burst of logins must not take the server's memory.
    FairSlots hashSlots { maxConcurrentHashes };
    std::atomic<int> hashesRunning { 0 };
    std::atomic<uint64_t> hashesStarted { 0 };
    std::function<void()> hashObserver;

    // Called with lock held. The cached record, null for an unknown name; fails with why the
    // file cannot be read.
    Result<User*> tryGetUser(const std::string& name);
    // Writes the cached record; fails with the store's error text. nameRefused tells, when given,
    // whether the store refused the name itself rather than failing to write.
    Result<void> storeUser(const std::string& name, bool* nameRefused = nullptr);
    // Writes a changed record the store already holds; on failure the cache gets the record as it
    // was before the change back, so that nothing unsaved is served.
    Result<void> flushUser(const std::string& name, const User& before);
    // Runs change (which fails with the reason for the asker, or succeeds) on the record and
    // writes it.
    template <typename Change> Result<void> changeUser(const std::string& name, Change change);
    // Called with lock held. Whether the record is the only one of an account that may log in
    // and holds UnbanUsers; fails with why the file cannot be read.
    Result<bool> isLastUnbanHolder(const std::string& name, const User& user);

    // Runs work once one of the hash slots is free, unless stillWanted (when given) then says no:
    // its result, or nullopt.
    template <typename Work> auto inHashSlot(Work work, const std::function<bool()>& stillWanted = {});
    // Whether the password matches (nullopt when stillWanted said no inside the hash slot, before
    // the hash); a record that cannot be checked is logged under the name.
    std::optional<bool> verify(const std::string& name, const PasswordHash& stored, const std::string& password,
        const std::function<bool()>& stillWanted);
    // Fails when the key could not be derived.
    Result<void> hash(const std::string& password, PasswordHash& out);
};

// How long a user name and a password may be, so that an account can always log in both ways.
// The requests announce lengths in single bytes: a session login the name beside the session id
// under one, a password login the name's own length byte, the name and the password under one.
inline constexpr size_t maxUserNameBytes = 255 - sizeof(UserDB::SessionID::bytes);
inline constexpr size_t maxCredentialsBytes = 254;
inline constexpr size_t maxPasswordBytes = maxCredentialsBytes - 1;

// Why a user name and password cannot be used to log in, or the empty text when they can. The
// login and registration forms check it before they send, and createUser before it makes an
// account, which no login could carry otherwise.
std::string getCredentialsError(const std::string& userName, const std::string& password);

// The server's accounts, on "server/users.db".
extern UserDB userDB;

} // namespace quarrytide
