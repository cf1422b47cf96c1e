// What a client reads from its server right after a granted login, off a real socket, and then
// the belt view table inside it, which the client decodes next.

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "FuzzSupport.h"
#include "machines/belts/BeltView.h"
#include "net/LoginData.h"
#include "net/Protocol.h"
#include "net/Socket.h"

using namespace quarrytide;

std::vector<fuzz::Bytes> fuzz::seeds()
{
    registerGameKinds();
    LoginData login;
    login.playerId = 42;
    login.playerState = { 1, 2, 3, 4, 5 };
    login.blockNames = { "main:air", "main:stone", std::string(255, 'x') };
    login.timeOfDay = 7000;
    std::unordered_map<uint64_t, BeltView> views;
    views[3].belt.length = 2;
    encodeBeltViewTable(login.beltViews, views);
    Bytes valid;
    if (!encodeLoginData(login, valid))
        crash("The login data seed did not encode");
    std::vector<Bytes> seeds { valid };
    // The player state's length, and the first block name's length.
    appendDamaged(seeds, valid, { 32 + 8 + 3, 32 + 8 + 4 + 5 });
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::registerGameKinds();
    const int stream = fuzz::socketWithStream(data, size);
    SocketWait wait;
    wait.perWait = std::chrono::milliseconds(1000);
    LoginData login;
    const Result<void> read = readLoginData(stream, login, Protocol::serverFrameLimit, wait);
    close(stream);
    if (!read)
        return 0;
    std::unordered_map<uint64_t, BeltView> views;
    decodeBeltViewTable(login.beltViews.data(), login.beltViews.size(), views);
    return 0;
}
