/*
 * Turns a side's value into its name through a table.
 */
#include "foundation/Side.h"

namespace quarrytide {

namespace {
// Indexed by Side::value, so the order must match: 4 is Bottom.
const char* const sideNames[6] = { "West", "East", "South", "North", "Bottom", "Top" };
}

const char* Side::name() const { return sideNames[value]; }

std::ostream& operator<<(std::ostream& stream, Side side) { return stream << side.name(); }

} // namespace quarrytide
