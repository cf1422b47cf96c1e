#include "app/QuarrytideSession.h"

int QuarrytideServer::run() { return 1; }
