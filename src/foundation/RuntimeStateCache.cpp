#include "foundation/RuntimeStateCache.h"

std::unordered_map<std::string, std::any> RuntimeStateCache::cache;
