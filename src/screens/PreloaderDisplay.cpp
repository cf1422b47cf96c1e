#include "screens/PreloaderDisplay.h"

#include "app/QuarrytideSession.h"

namespace quarrytide {

void PreloaderDisplay::draw(GraphicsContext&) { }

void PreloaderDisplay::update()
{
    if (finished)
        return;
    finished = true;
    if (auto* client = dynamic_cast<QuarrytideClient*>(quarrytide.get()))
        client->onPreloadingFinished();
}

}  // namespace quarrytide
