// The main of every test program: GoogleTest's, with failures echoed past any capture of standard
// output (FailureEcho.h).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/FailureEcho.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    quarrytide::echoFailuresTo(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    return RUN_ALL_TESTS();
}
