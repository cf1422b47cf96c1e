/*
 * Defines the one map that every instantiation of get() shares.
 */
#include "foundation/RuntimeStateCache.h"

namespace quarrytide {

std::unordered_map<std::string, std::any> RuntimeStateCache::cache;

} // namespace quarrytide
