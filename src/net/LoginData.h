#pragma once
// What a server sends right after granting a login, before the first frame: the session, the
// player entity and its state, the world's block names, the time of day and the belt views. The
// server writes it with encodeLoginData on the world thread; the client reads it with
// readLoginData on its connecting thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "net/Socket.h"
#include "net/UserDB.h"

namespace quarrytide {

struct LoginData {
    UserDB::SessionID sessionId;
    uint64_t playerId = 0;
    std::vector<uint8_t> playerState;
    // The world's block table in order; each name 1 to 255 bytes.
    std::vector<std::string> blockNames;
    int32_t timeOfDay = 0;
    // A u32 count, then per view its u64 id and the view.
    std::vector<uint8_t> beltViews;
};

// Appends the wire form; false, with out unchanged, when a block name is empty or longer than
// 255 bytes, or a length does not fit its u32.
bool encodeLoginData(const LoginData& data, std::vector<uint8_t>& out);

// Called with the session id as soon as it has been read, before the rest of the login data.
using SessionIdHook = std::function<void(const UserDB::SessionID&)>;

// Reads the wire form. Fails with "Server disconnected." when the connection ends, or the reason a
// length was refused: no length above limit bytes is allocated. onSessionId, when given, runs
// right after the id has arrived, so that a client keeps it even when the rest never comes.
Result<void> readLoginData(
    int socket, LoginData& out, uint32_t limit, const SocketWait& wait = {}, const SessionIdHook& onSessionId = {});

} // namespace quarrytide
