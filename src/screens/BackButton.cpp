/*
 * Builds a button whose click handler captures nothing and pops the display stack as it then
 * stands.
 */
#include "screens/BackButton.h"

#include "foundation/Color.h"
#include "foundation/Material.h"
#include "screens/Display.h"

namespace quarrytide {

BackButton::BackButton(std::string label)
    : Button(std::move(label), [] { Display::navPop(); })
{
    withIcon(Material::exitIcon);
    withFaceColor(Color::back);
}

} // namespace quarrytide
