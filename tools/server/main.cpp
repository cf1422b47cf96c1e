// The shipped launcher of the dedicated server: starts the server session of the engine library.

#include <memory>

#include "app/QuarrytideSession.h"

int main(int argc, char** argv)
{
    quarrytide::quarrytide = std::make_unique<quarrytide::QuarrytideServer>();
    return quarrytide::quarrytide->start(argc, argv);
}
