// The shipped launcher: starts the developer-tool session of the engine library.

#include <memory>

#include "app/QuarrytideSession.h"

int main(int argc, char** argv)
{
    quarrytide = std::make_unique<QuarrytideDevTool>();
    return quarrytide->start(argc, argv);
}
