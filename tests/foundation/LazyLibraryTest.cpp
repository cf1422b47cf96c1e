#include "foundation/LazyLibrary.h"

#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

namespace quarrytide {

namespace {
constinit LazyLibrary zlibLibrary("libz.so.1", "zlib");
constinit LazyLibrary missingLibrary("libquarrytide-missing.so.0", "The missing library");

namespace lazyZlib {
QUARRYTIDE_LAZY_FUNCTION(zlibLibrary, zlibVersion)
QUARRYTIDE_LAZY_FUNCTION(zlibLibrary, adler32)
} // namespace lazyZlib
} // namespace

// A function called through the library is the library's own: the same answers as a direct call,
// with the argument types of the library's header.
TEST(LazyLibrary, AFunctionCalledThroughItIsTheLibrarysOwn)
{
    EXPECT_STREQ(lazyZlib::zlibVersion(), ::zlibVersion());
    const Bytef bytes[] = { 'W', 'i', 'k', 'i', 'p', 'e', 'd', 'i', 'a' };
    EXPECT_EQ(lazyZlib::adler32(1, bytes, sizeof bytes), 0x11E60398u);
    EXPECT_TRUE(zlibLibrary.load());
}

// A library that is not there is one error that names it and says why; only a call through it
// ends the program, with the same text.
TEST(LazyLibrary, AMissingLibraryOrFunctionIsNamed)
{
    const Result<void> loaded = missingLibrary.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().rfind("The missing library could not be loaded: libquarrytide-missing.so.0: ", 0), 0u)
        << loaded.error();
    // The crash line goes to standard output, which the death test does not read.
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            missingLibrary.function("anything");
        },
        "\\[CRASH\\] The missing library could not be loaded: libquarrytide-missing.so.0: ");
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            zlibLibrary.function("noSuchFunction");
        },
        "\\[CRASH\\] zlib has no function noSuchFunction: ");
}

} // namespace quarrytide
