#include "app/QuarrytideSession.h"

#include "foundation/Format.h"
#include "foundation/Log.h"

int QuarrytideDevTool::run()
{
    if (args.size() < 2) {
        Log::error("No command specified.");
        return 1;
    }
    Log::error(formatString("Unknown command '$+'", args[1]));
    return 1;
}
