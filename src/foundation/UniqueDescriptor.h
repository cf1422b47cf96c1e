#pragma once
// A file descriptor (a file, a folder, a socket) that its owner closes when it goes, unless the
// owner handed it on.

#include <unistd.h>

#include <utility>

namespace quarrytide {

class UniqueDescriptor {
public:
    explicit UniqueDescriptor(int descriptor = -1)
        : descriptor(descriptor)
    {
    }
    ~UniqueDescriptor() { reset(); }
    UniqueDescriptor(const UniqueDescriptor&) = delete;
    UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;

    // The descriptor, negative when none is held.
    int get() const { return descriptor; }
    // Closes the one held and holds next.
    void reset(int next = -1)
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = next;
    }
    // Hands the descriptor on: it is no longer closed here.
    int release() { return std::exchange(descriptor, -1); }

private:
    int descriptor;
};

} // namespace quarrytide
