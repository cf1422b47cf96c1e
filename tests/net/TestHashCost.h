#pragma once
// The password-hash cost of the net tests: cheap enough that a test hashes in microseconds.

#include "net/PasswordHash.h"

namespace quarrytide {

inline constexpr PasswordHash::Cost testCost { 4, 8, 1 };

} // namespace quarrytide
