/*
 * Serves account records from an in-memory cache filled on demand from the store, and writes each
 * change back as a whole record. Lookups and changes go through tryGetUser, which hands out
 * pointers into the cache, so they are used only while the lock is held. Changes to existing
 * accounts copy the record, edit it in place and call flushUser, which puts the copy back when the
 * write fails. Registration, login and hash upgrade compute their hash without the lock and
 * afterwards look the record up again, because it may have changed meanwhile. open has to succeed
 * before the first lookup.
 */
#include "net/UserDB.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "storage/AtomicDataStore.h"

namespace quarrytide {

// Construction only stores the path, so this global touches no file during static initialisation;
// open does that later.
UserDB userDB("server/users.db");

namespace {
const char* const nameTakenText = "This username is already taken.";
const char* const unusableNameText = "This username cannot be used.";

// Writes the lowest byte first whatever the machine's own byte order, so the file reads the same
// everywhere. 604800 is 0x093A80 and becomes 80 3A 09 followed by zeros. The cast to uint64_t lets
// negative values shift without sign trouble.
template <typename Integer> void storeLittleEndian(uint8_t* out, Integer value)
{
    const auto bits = static_cast<uint64_t>(value);
    for (size_t index = 0; index < sizeof(Integer); ++index)
        out[index] = static_cast<uint8_t>(bits >> (8 * index));
}

// Starts at the last byte, the most significant one, and shifts it up as lower ones join: from 80
// 3A 09 and zeros, bits grows through 0x09 and 0x093A to 0x093A80.
template <typename Integer> Integer loadLittleEndian(const uint8_t* in)
{
    uint64_t bits = 0;
    for (size_t index = sizeof(Integer); index > 0; --index)
        bits = (bits << 8) | in[index - 1];
    return static_cast<Integer>(bits);
}

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

// A registration that the file did not let through, with the reason for the user (which the
// caller logs).
std::pair<bool, std::string> refuseAccount(const std::string& reason)
{
    return { false, formatString("The account could not be created: $+", reason) };
}

// Reads every record of the store through its name, as logins will: the empty text, or the first
// damage found. A record whose own fields cannot be trusted only refuses its logins, so it is
// logged here and the store stays usable.
Result<void> checkRecords(AtomicDataStore& store)
{
    // A failure returned from here stops open, while an unsound record found further down is only
    // logged, so one bad account does not keep the others out.
    const Result<std::vector<std::string>> names = store.listNames();
    if (!names)
        return names.failure();
    for (const std::string& name : *names) {
        if (!UserDB::isUsernameValid(name))
            return Failure { formatString(
                "the account name '$+' is not a user name: the file is damaged.", escapeOutsideText(name)) };
        std::vector<uint8_t> bytes;
        const Result<bool> found = store.read(name, bytes, UserDB::User::recordKind);
        if (!found)
            return Failure { formatString("the record of '$+' cannot be read: $+", name, found.error()) };
        // The name came from the store's own list, so a lookup that finds nothing means that the
        // list and the records disagree.
        if (!*found)
            return Failure { formatString(
                "the record of '$+' is not where its name leads: the file is damaged.", name) };
        const UserDB::User user = UserDB::User::decode(bytes.data(), bytes.size());
        // The encoded record holds the password hash and the session id, so the buffer is cleared
        // as soon as it is decoded.
        std::fill(bytes.begin(), bytes.end(), 0);
        if (const Result<void> sound = user.soundness(); !sound)
            Log::error(formatString(
                "The record of account '$+' is damaged ($+): its logins will be refused.", name, sound.error()));
    }
    return {};
}
} // namespace

UserDB::SessionID UserDB::SessionID::generate()
{
    SessionID id;
    fillSystemRandom(id.bytes.data(), id.bytes.size());
    return id;
}

bool UserDB::SessionID::operator==(const SessionID& other) const
{
    // The comparison does not stop at the first difference, so its duration does not reveal how
    // many leading bytes of a guessed id were right.
    return equalInConstantTime(bytes.data(), other.bytes.data(), bytes.size());
}

// The fields lie end to end: two 8-byte numbers, 256 bytes for the hash from 16 to 272, 32 for the
// session id up to 304, one state byte and 7 of padding, 312 in all. Moving an offset would make
// existing files decode wrongly.
std::array<uint8_t, UserDB::User::encodedSize> UserDB::User::encode() const
{
    std::array<uint8_t, encodedSize> out {};
    storeLittleEndian<uint64_t>(out.data() + permissionsOffset, permissions.getBits());
    storeLittleEndian<int64_t>(out.data() + sessionExpiryOffset, sessionExpiry);
    std::memcpy(out.data() + passwordHashOffset, passwordHash.encoded().data(), PasswordHash::encodedSize);
    std::memcpy(out.data() + sessionIdOffset, sessionId.bytes.data(), sessionId.bytes.size());
    out[stateOffset] = static_cast<uint8_t>(state);
    // The padding is carried through decode and encode unchanged, so rewriting a record does not
    // alter those bytes.
    std::memcpy(out.data() + paddingOffset, padding.data(), padding.size());
    return out;
}

UserDB::User UserDB::User::decode(const uint8_t* data, size_t length)
{
    std::array<uint8_t, encodedSize> raw {};
    // Copying into a full-size zeroed array first means the fixed offsets below can be read
    // whatever length the store returned.
    std::memcpy(raw.data(), data, std::min(length, encodedSize));
    User user;
    user.permissions.setBits(loadLittleEndian<uint64_t>(raw.data() + permissionsOffset));
    user.sessionExpiry = loadLittleEndian<int64_t>(raw.data() + sessionExpiryOffset);
    user.passwordHash.decode(raw.data() + passwordHashOffset);
    std::memcpy(user.sessionId.bytes.data(), raw.data() + sessionIdOffset, user.sessionId.bytes.size());
    // The byte is taken as it is, even when it names no known state; soundness is what reports
    // that.
    user.state = static_cast<UserState>(raw[stateOffset]);
    std::memcpy(user.padding.data(), raw.data() + paddingOffset, user.padding.size());
    // The raw copy held key material too.
    volatile uint8_t* wipe = raw.data();
    // Writing through a volatile pointer keeps the compiler from dropping stores to an array that
    // nothing reads again.
    for (size_t index = 0; index < encodedSize; ++index)
        wipe[index] = 0;
    return user;
}

Result<void> UserDB::User::soundness() const
{
    if (!isKnownState(state))
        return Failure { formatString("unknown account state $+", int(state)) };
    return passwordHash.checkable();
}

UserDB::UserDB(std::string path, PasswordHash::Cost hashCost)
    : path(std::move(path))
    , hashCost(hashCost)
{
}

// Defined here because destroying the unique_ptr needs the complete AtomicDataStore, which the
// header only declares.
UserDB::~UserDB() = default;

Result<void> UserDB::open()
{
    // The store is opened and checked as a local object. Each early return closes it again and
    // leaves the member null.
    auto opened = std::make_unique<AtomicDataStore>();
    opened->setFileDescription("the user database");
    // The path is escaped once for display, while the open call below gets the raw one.
    const std::string shown = escapeOutsideText(path);
    opened->setOpenTexts({ formatString("'$+' cannot be opened.", shown),
        formatString("'$+' is open in another program (another server in this directory?).", shown),
        formatString("'$+' is damaged or is not a Quarrytide user database.", shown),
        formatString("'$+' $+.", shown, notRegularFileText) });
    if (const Result<void> openedFile = opened->open(path, true); !openedFile)
        return Failure { formatString("Failed to open the user database: $+", openedFile.error()) };
    if (const Result<void> checked = checkRecords(*opened); !checked)
        return Failure { formatString("Failed to open the user database: $+", checked.error()) };
    // Published only after each check has passed, so the other methods never see a store whose
    // records were not read through.
    store = std::move(opened);
    return {};
}

void UserDB::setRegistrationPolicy(RegistrationPolicy newPolicy)
{
    // Policy changes take the same lock under which createUser reads both flags, so a registration
    // sees either the old pair or the new one, not a mixture.
    std::unique_lock guard(lock);
    policy = newPolicy;
}

bool UserDB::isUsernameValid(const std::string& name)
{
    // all_of is true for an empty range, so the empty name passes here; createUser tests for it
    // separately.
    return std::all_of(name.begin(), name.end(), [](char character) {
        return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'z')
            || (character >= 'A' && character <= 'Z') || character == '_' || character == '-';
    });
}

// The result has three outcomes: a failure when the file cannot be read, null when the name is
// unknown, otherwise a pointer into the cache. That pointer survives later insertions, since
// unordered_map does not move its elements when it grows, but it must not be used after the lock
// is released.
Result<UserDB::User*> UserDB::tryGetUser(const std::string& name)
{
    if (const auto found = cache.find(name); found != cache.end())
        return &found->second;
    if (!store)
        crash("Sanity check failed: the user database was used before it was opened");
    std::vector<uint8_t> bytes;
    const Result<bool> found = store->read(name, bytes, User::recordKind);
    if (!found)
        return Failure { formatString("Failed to read the user database: $+", found.error()) };
    // An unknown name is not remembered in the cache, so asking for it again reads the store
    // again, and a later registration is not hidden by a stale miss.
    if (!*found)
        return static_cast<User*>(nullptr);
    User& user = cache[name] = User::decode(bytes.data(), bytes.size());
    std::fill(bytes.begin(), bytes.end(), 0);
    return &user;
}

bool UserDB::isKnownState(UserState state)
{
    // The enum has a fixed underlying type, so a byte such as 7 read from a file is a legal value
    // that matches no case and reaches the final return. Without a default label, compilers can
    // warn when a new state is not listed here.
    switch (state) {
    case UserState::Approved:
    case UserState::InSession:
    case UserState::Banned:
    case UserState::PendingApproval:
        return true;
    }
    return false;
}

// Expects the record to be in the cache already and the lock to be held; at throws for a missing
// name. It does not undo anything on failure: flushUser and createUser each do that in their own
// way.
Result<void> UserDB::storeUser(const std::string& name, bool* nameRefused)
{
    const auto encoded = cache.at(name).encode();
    AtomicDataStore::FileMap files;
    files.emplace(name, std::vector<uint8_t>(encoded.begin(), encoded.end()));
    AtomicDataStore::UpdateFailure failure = AtomicDataStore::UpdateFailure::None;
    Result<void> stored = store->update(files, 0, &failure);
    if (nameRefused)
        *nameRefused = failure == AtomicDataStore::UpdateFailure::NamesRefused;
    return stored;
}

// before has to be copied before the record is edited. The write goes first and the old record
// returns only on failure; since the caller holds the lock throughout, no other thread sees the
// unsaved version.
Result<void> UserDB::flushUser(const std::string& name, const User& before)
{
    Result<void> stored = storeUser(name);
    if (!stored)
        cache[name] = before;
    return stored;
}

// The deduced return type requires this body to stand above hash and verify, which call it. An
// empty optional means only that the caller gave up; a hash that failed comes back as a filled
// optional holding the failure.
template <typename Work> auto UserDB::inHashSlot(Work work, const std::function<bool()>& stillWanted)
{
    hashSlots.acquire();
    std::optional<decltype(work())> result;
    // Asked once the turn has come: a caller that has gone meanwhile costs no hash.
    if (stillWanted && !stillWanted()) {
        // The slot must be given back on this path too, or after two abandoned logins no hash
        // could run again. The counters are not touched, since no hash was started.
        hashSlots.release();
        return result;
    }
    ++hashesRunning;
    ++hashesStarted;
    if (hashObserver)
        hashObserver();
    result = work();
    --hashesRunning;
    hashSlots.release();
    return result;
}

Result<void> UserDB::hash(const std::string& password, PasswordHash& out)
{
    // Dereferenced without a test because no stillWanted is passed, so inHashSlot cannot return an
    // empty optional.
    return *inHashSlot([&] { return out.assign(password, hashCost); });
}

std::optional<bool> UserDB::verify(const std::string& name, const PasswordHash& stored, const std::string& password,
    const std::function<bool()>& stillWanted)
{
    const std::optional<Result<bool>> matches = inHashSlot([&] { return stored.check(password); }, stillWanted);
    if (!matches)
        return std::nullopt;
    if (!*matches)
        Log::error(
            formatString("The login of account '$+' is refused: $+.", escapeOutsideText(name), matches->error()));
    // Two layers are unwrapped: the first test asks whether the check could be made, the second
    // whether the password matched. A record that cannot be checked therefore counts as a
    // mismatch.
    return *matches && **matches;
}

std::string getCredentialsError(const std::string& userName, const std::string& password)
{
    if (userName.size() > maxUserNameBytes)
        return formatString("The user name may be at most $+ bytes long.", maxUserNameBytes);
    if (password.size() > maxPasswordBytes)
        return formatString("The password may be at most $+ bytes long.", maxPasswordBytes);
    // Needed besides the two single limits: a name of 223 bytes and a password of 253 pass both
    // but make 476 together. With a 223-byte name the password may have 31 bytes, which gives
    // exactly 254.
    if (userName.size() + password.size() > maxCredentialsBytes)
        return formatString(
            "The user name and the password may be at most $+ bytes long together.", maxCredentialsBytes);
    return "";
}

std::pair<bool, std::string> UserDB::createUser(std::string name, std::string password, bool admin)
{
    // The empty name would make an account no one can name in a command.
    if (name.empty() || !isUsernameValid(name))
        return { false, illegalNameText };
    if (std::string tooLong = getCredentialsError(name, password); !tooLong.empty())
        return { false, std::move(tooLong) };
    User user;
    std::string message;
    {
        // This first pass settles what can be refused without a hash: a taken name or a closed
        // registration. The lock ends with the block, so the slow hash below does not hold up
        // other threads.
        std::unique_lock guard(lock);
        const Result<User*> existing = tryGetUser(name);
        if (!existing)
            return refuseAccount(existing.error());
        if (*existing)
            return { false, nameTakenText };
        // An admin account is made without consulting the policy, so it works while registration
        // is closed.
        if (admin) {
            user.permissions = UserPermissions::all();
            user.state = UserState::Approved;
            message = "Created the admin account.";
        } else if (!policy.allowRegisterRequests) {
            return { false, "This server is not accepting new accounts at the moment." };
        } else if (policy.autoApproveRegisterRequests) {
            user.state = UserState::Approved;
            message = "Account created and automatically approved. You can now log in.";
        } else {
            user.state = UserState::PendingApproval;
            message = "Account created. An admin will now have to approve it before you can log in.";
        }
    }
    if (const Result<void> hashed = hash(password, user.passwordHash); !hashed) {
        Log::error(formatString("A password could not be hashed: $+", hashed.error()));
        return { false, "The account could not be created: the server could not hash its password." };
    }
    std::unique_lock guard(lock);
    // Another registration of the name may have finished while this one hashed.
    const Result<User*> existing = tryGetUser(name);
    if (!existing)
        return refuseAccount(existing.error());
    if (*existing)
        return { false, nameTakenText };
    // storeUser encodes from the cache, so the record has to be there before it is written. The
    // lock is held until the write has succeeded or the entry is erased, so no one can look up an
    // account that was not saved.
    cache[name] = user;
    bool nameRefused = false;
    if (const Result<void> stored = storeUser(name, &nameRefused); !stored) {
        // The account does not exist.
        cache.erase(name);
        if (!nameRefused)
            return refuseAccount(stored.error());
        // Logged here because the user gets only a general text, whereas the other refusals carry
        // the store's reason for the caller to log. The name is cut to 64 bytes in the log, since
        // it may be up to 223 long.
        Log::error(
            formatString("The user database did not store the account '$+': $+", name.substr(0, 64), stored.error()));
        return { false, unusableNameText };
    }
    return { true, message };
}

bool UserDB::getUserInfo(std::string name, User& out)
{
    if (!isUsernameValid(name))
        return false;
    // Exclusive even for a plain lookup, because tryGetUser may insert into the cache.
    std::unique_lock guard(lock);
    const Result<User*> user = tryGetUser(name);
    if (!user) {
        Log::error(formatString("The account '$+' cannot be looked up: $+", escapeOutsideText(name), user.error()));
        return false;
    }
    if (!*user)
        return false;
    out = **user;
    return true;
}

Result<bool> UserDB::startSession(
    std::string name, std::string password, User& out, const std::function<bool()>& stillWanted)
{
    PasswordHash stored;
    bool found = false;
    {
        std::unique_lock guard(lock);
        const Result<User*> looked = tryGetUser(name);
        if (!looked)
            return looked.failure();
        if (const User* user = *looked) {
            // A damaged record is refused before any hash: its costs are not to be trusted.
            if (const Result<void> sound = user->soundness(); !sound) {
                Log::error(formatString("The login of account '$+' is refused: its record is damaged ($+).",
                    escapeOutsideText(name), sound.error()));
                return false;
            }
            // Copied, because the pointer into the cache may not be used once the lock is
            // released, and kept for the comparison after the hash.
            stored = user->passwordHash;
            found = true;
        }
    }
    // An unknown name costs what a wrong password costs, so timing does not tell them apart.
    PasswordHash unmatched;
    if (!found)
        unmatched.setSaltAndCost(hashCost);
    const std::optional<bool> matches = verify(name, found ? stored : unmatched, password, stillWanted);
    if (!matches)
        return Failure { abandonedText };
    if (!found || !*matches)
        return false;
    std::unique_lock guard(lock);
    const Result<User*> looked = tryGetUser(name);
    if (!looked)
        return looked.failure();
    User* user = *looked;
    // The password may have been changed while this login hashed; the checked one no longer holds.
    if (!user || !user->passwordHash.sameAs(stored))
        return false;
    // The state comes from the second lookup, so a ban or an approval made while the password was
    // hashed already counts. An account already in a session also gets a fresh id and expiry,
    // replacing the previous ones, as a record has room for one session.
    if (user->state != UserState::Banned && user->state != UserState::PendingApproval) {
        const User before = *user;
        user->state = UserState::InSession;
        user->sessionExpiry = now() + sessionLifetimeSeconds;
        user->sessionId = SessionID::generate();
        // Returning here leaves out untouched, so the caller never gets a session id that was not
        // saved.
        if (const Result<void> flushed = flushUser(name, before); !flushed)
            return flushed.failure();
    }
    out = *user;
    return true;
}

void UserDB::upgradePasswordHash(std::string name, std::string password, const PasswordHash& verified)
{
    // Computed before the lock is taken, like the other hashes; if the record has changed by then,
    // the work is thrown away.
    PasswordHash stronger;
    if (const Result<void> hashed = hash(password, stronger); !hashed) {
        Log::error(formatString("A password could not be hashed: $+", hashed.error()));
        return;
    }
    std::unique_lock guard(lock);
    const Result<User*> looked = tryGetUser(name);
    if (!looked) {
        Log::error(formatString(
            "The stronger password hash of account '$+' was not stored: $+", escapeOutsideText(name), looked.error()));
        return;
    }
    User* user = *looked;
    // If the password was changed or another login already stored a stronger hash, the comparison
    // fails and the newer value stays.
    if (!user || !user->passwordHash.sameAs(verified))
        return;
    const User before = *user;
    user->passwordHash = stronger;
    // The weaker hash stays valid: the next login tries again.
    if (const Result<void> flushed = flushUser(name, before); !flushed)
        Log::error(formatString(
            "The stronger password hash of account '$+' was not stored: $+", escapeOutsideText(name), flushed.error()));
}

// Holds the lock from lookup to write, so changes to accounts happen one after another. A change
// that fails returns without restoring the record, so each one must finish its checks before it
// modifies anything.
template <typename Change> Result<void> UserDB::changeUser(const std::string& name, Change change)
{
    std::unique_lock guard(lock);
    const Result<User*> looked = tryGetUser(name);
    if (!looked)
        return looked.failure();
    User* user = *looked;
    if (!user)
        return Failure { noSuchUserText };
    const User before = *user;
    if (const Result<void> changed = change(*user); !changed)
        return changed;
    return flushUser(name, before);
}

Result<void> UserDB::approveUser(std::string name)
{
    // Only a pending account is approved, so this cannot be used to lift a ban.
    return changeUser(name, [](User& user) -> Result<void> {
        if (user.state != UserState::PendingApproval)
            return Failure { notPendingText };
        user.state = UserState::Approved;
        return {};
    });
}

Result<void> UserDB::grantPermission(std::string name, UserPermission permission)
{
    // No state is refused here, and the record is written even when the permission was already
    // set.
    return changeUser(name, [permission](User& user) -> Result<void> {
        user.permissions.set(permission);
        return {};
    });
}

Result<void> UserDB::revokePermission(std::string name, UserPermission permission)
{
    return changeUser(name, [this, &name, permission](User& user) -> Result<void> {
        // Only losing UnbanUsers can leave the server without anyone to lift bans, so the other
        // permissions skip the search through the accounts.
        if (permission == UserPermission::UnbanUsers) {
            const Result<bool> last = isLastUnbanHolder(name, user);
            if (!last)
                return last.failure();
            if (*last)
                return Failure { lastUnbanHolderText };
        }
        user.permissions.reset(permission);
        return {};
    });
}

Result<void> UserDB::banUser(std::string name)
{
    return changeUser(name, [this, &name](User& user) -> Result<void> {
        // An account that cannot unban others, including one already banned, gets false at once
        // and may be banned without further search.
        const Result<bool> last = isLastUnbanHolder(name, user);
        if (!last)
            return last.failure();
        if (*last)
            return Failure { lastUnbanHolderText };
        user.state = UserState::Banned;
        return {};
    });
}

namespace {
// A banned or pending holder does not count, since it cannot log in to use the permission.
bool canUnbanOthers(const UserDB::User& user)
{
    const bool mayLogIn = user.state == UserState::Approved || user.state == UserState::InSession;
    return mayLogIn && user.permissions.test(UserPermission::UnbanUsers);
}
} // namespace

// With two approved holders A and B, banning A finds B and goes ahead; banning B then finds A
// banned and is refused. Because changeUser holds the lock across check and write, two bans at
// once cannot each rely on the other's account.
Result<bool> UserDB::isLastUnbanHolder(const std::string& name, const User& user)
{
    if (!canUnbanOthers(user))
        return false;
    const Result<std::vector<std::string>> names = store->listNames();
    if (!names)
        return Failure { formatString("Failed to read the user database: $+", names.error()) };
    for (const std::string& other : *names) {
        if (other == name)
            continue;
        // This may add records to the cache while changeUser still holds a reference to the one
        // being changed; inserting into an unordered_map leaves that reference valid.
        const Result<User*> looked = tryGetUser(other);
        if (!looked)
            return looked.failure();
        if (*looked && canUnbanOthers(**looked))
            return false;
    }
    return true;
}

Result<void> UserDB::unbanUser(std::string name)
{
    return changeUser(name, [](User& user) -> Result<void> {
        if (user.state != UserState::Banned)
            return Failure { "User is not currently banned." };
        // The ban replaced the earlier state, so the account returns as Approved whatever it was
        // before, and the next login opens a new session.
        user.state = UserState::Approved;
        return {};
    });
}

} // namespace quarrytide
