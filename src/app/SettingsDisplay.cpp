#include "app/SettingsDisplay.h"

#include "app/SettingsPanel.h"
#include "screens/BackButton.h"
#include "ui/Form.h"

namespace quarrytide {

SettingsDisplay::SettingsDisplay()
{
    // The proportion marker lets the centred button take the footer's whole width.
    setWidget(new Center(
        new Form("Settings", new SettingsPanel<>(), Layout::WithProportion<1> {}, new Center(new BackButton("Back")))));
}

} // namespace quarrytide
