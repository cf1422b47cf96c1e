#include "screens/PreloaderDisplay.h"

#include <utility>

namespace quarrytide {

PreloaderDisplay::PreloaderDisplay(std::function<void()> onFinished)
    : onFinished(std::move(onFinished))
{
}

void PreloaderDisplay::draw(GraphicsContext&) { }

void PreloaderDisplay::update()
{
    if (finished)
        return;
    finished = true;
    if (onFinished)
        onFinished();
}

}  // namespace quarrytide
