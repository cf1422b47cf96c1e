/*
 * Takes random ids from libuuid and prints them in its text form.
 */
#include "foundation/UniqueID.h"

#include <uuid/uuid.h>

namespace quarrytide {

UniqueID UniqueID::generate()
{
    UniqueID id;
    uuid_generate_random(id.bytes.data());
    return id;
}

std::ostream& operator<<(std::ostream& stream, const UniqueID& id)
{
    // 36 characters and the terminating zero that uuid_unparse writes.
    char text[37];
    uuid_unparse(id.bytes.data(), text);
    return stream << text;
}

} // namespace quarrytide
