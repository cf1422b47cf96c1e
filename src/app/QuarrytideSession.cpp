#include "app/QuarrytideSession.h"

#include <csignal>

#include "foundation/Format.h"
#include "foundation/Log.h"

std::unique_ptr<QuarrytideSession> quarrytide;

int QuarrytideSession::start(int argc, char** argv)
{
    startTime = std::chrono::steady_clock::now();
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    std::signal(SIGPIPE, SIG_IGN);
    Log::init(formatString("quarrytide-$+.log", getSessionTypeName()));

    const int result = run();
    Log::flush();
    return result;
}
