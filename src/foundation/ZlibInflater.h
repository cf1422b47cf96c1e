#pragma once
// A zlib inflate state for one streamed inflation, ended with the object. For inflations whose
// input or output comes in pieces; a stream held whole goes through uncompressWithin.

#include <zlib.h>

namespace quarrytide {

class ZlibInflater {
public:
    ZlibInflater() { ready = inflateInit(&stream) == Z_OK; }
    ~ZlibInflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    // False when zlib could not start: nothing can be inflated.
    bool ready = false;
    z_stream stream {};
};

} // namespace quarrytide
