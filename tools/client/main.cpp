// The shipped launcher of the game client: starts the client session of the engine library.

#include <memory>

#include "app/QuarrytideSession.h"

int main(int argc, char** argv)
{
    quarrytide::quarrytide = std::make_unique<quarrytide::QuarrytideClient>();
    return quarrytide::quarrytide->start(argc, argv);
}
