#include "app/QuarrytideSession.h"

int QuarrytideClient::run() { return 1; }
