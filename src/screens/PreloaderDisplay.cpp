#include "screens/PreloaderDisplay.h"

void PreloaderDisplay::draw(GraphicsContext&) { }

void PreloaderDisplay::update() { }
