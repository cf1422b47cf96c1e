// One account record of the user database, as the server reads it from its store. Whatever the
// bytes, the record must encode and decode back to the same bytes.

#include <cstdlib>

#include "FuzzSupport.h"
#include "net/UserDB.h"

using namespace quarrytide;

std::vector<fuzz::Bytes> fuzz::seeds()
{
    UserDB::User user;
    user.sessionExpiry = 1'900'000'000;
    for (size_t i = 0; i < user.sessionId.bytes.size(); ++i)
        user.sessionId.bytes[i] = static_cast<uint8_t>(3 * i + 1);
    user.state = UserState::Approved;
    const auto encoded = user.encode();
    const Bytes valid(encoded.begin(), encoded.end());
    std::vector<Bytes> seeds { valid };
    // The password hash's type and costs, and the state byte.
    appendDamaged(seeds, valid,
        { UserDB::User::passwordHashOffset, UserDB::User::passwordHashOffset + 1, UserDB::User::passwordHashOffset + 2,
            UserDB::User::stateOffset });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const UserDB::User decoded = UserDB::User::decode(data, size);
    const auto encoded = decoded.encode();
    const auto again = UserDB::User::decode(encoded.data(), encoded.size()).encode();
    if (again != encoded)
        std::abort();
    return 0;
}
