#pragma once
// Records that the server and its clients exchange.

#include "world/ChunkDataPayload.h"
