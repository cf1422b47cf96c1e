// The shipped launcher: starts the developer-tool session of the engine library.

#include <memory>

#include "app/QuarrytideSession.h"

int main(int argc, char** argv)
{
    quarrytide::quarrytide = std::make_unique<quarrytide::QuarrytideDevTool>();
    return quarrytide::quarrytide->start(argc, argv);
}
