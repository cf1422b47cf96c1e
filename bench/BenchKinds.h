#pragma once
// Block and item kinds that benchmarks enter into the process's global registries. Every
// benchmark runs in one process and several need the same id, so a kind is entered only while its
// id is missing. A kind already registered under the id must be of the offered kind's class, or
// the program stops naming the id: a benchmark never silently measures another benchmark's kind.
// Benchmarks that need different kinds (or the same class with other values) use distinct ids.

#include <string>

#include "../tests/support/KindsOnce.h"

namespace quarrytide {

namespace benchKinds {

using kindsOnce::registerBlockOnce;
using kindsOnce::registerFluidsOnce;
using kindsOnce::registerItemOnce;
using kindsOnce::registerWorldComponentsOnce;
using kindsOnce::releaseRuleStacksAtExit;

// The plain item kind of the tests, named by its id, for benchmarks that need an id to exist.
inline Item& registerTestItemOnce(const std::string& id) { return kindsOnce::registerTestItemOnce(id); }

} // namespace benchKinds

} // namespace quarrytide
