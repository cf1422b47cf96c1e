/*
 * Words the two refusals of a corrupted file, filling each placeholder in order: the kind's name,
 * then a byte count.
 */
#include "storage/StoredFileKind.h"

#include "foundation/Format.h"

namespace quarrytide {

std::string StoredFileKind::tooLargeText() const
{
    return formatString("The $+ is corrupted: it inflates to more than $+ bytes.", name, maxSize);
}

std::string StoredFileKind::storedTooLargeText(uint64_t storedSize) const
{
    return formatString("The $+ is corrupted: its $+ stored bytes are more than a sound one takes.", name, storedSize);
}

} // namespace quarrytide
