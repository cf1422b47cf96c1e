/*
 * Builds the main menu's widgets once, in the constructor, and ties each button to a handler.
 * Three of the handlers push another screen on the display stack, and the fourth ends the game.
 */
#include "app/MainMenuDisplay.h"

#include "app/SettingsDisplay.h"

#include "foundation/Color.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Material.h"
#include "foundation/Running.h"
#include "foundation/Version.h"
#include "render/CubemapAnimation.h"
#include "screens/ServerSelection.h"
#include "screens/WorldSelection.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/Label.h"
#include "ui/Layout.h"
#include "ui/Pictures.h"

namespace quarrytide {

MainMenuDisplay::MainMenuDisplay()
{
    // The button callbacks hold this, so they may run only while the menu exists. Quit stands
    // apart by a wider gap and its own face colour.
    auto* const buttons
        = new Column((new Button("Single-player", [this] { onSinglePlayer(); }))->withIcon(Material::singleplayer),
            makeSpacer({ 0, 2 }),
            (new Button("Multi-player", [this] { onMultiPlayer(); }))->withIcon(Material::multiplayer),
            makeSpacer({ 0, 2 }), (new Button("Settings", [this] { onSettings(); }))->withIcon(Material::settings),
            makeSpacer({ 0, 8 }),
            (new Button("Quit", [this] { onQuit(); }))->withIcon(Material::exitIcon)->withFaceColor(Color::back));
    setWidget(new Center(new Column(new Center(new AnimationView(Animation::logo)), makeSpacer({ 0, 4 }),
        makeVersionViewer(), makeSpacer({ 0, 8 }), new Center(buttons))));
}

void MainMenuDisplay::onSinglePlayer() { Display::navPush<WorldSelection>(); }

void MainMenuDisplay::onMultiPlayer() { Display::navPush<ServerSelection>(); }

void MainMenuDisplay::onSettings() { Display::navPush<SettingsDisplay>(); }

void MainMenuDisplay::onQuit()
{
    Log::info("Selected 'quit' from main menu!");
    endGame();
}

// The version is taken as a parameter so that both forms of the line can be made for any version;
// the overload without one passes this build's. A version converts to false when it is 0.0.0,
// which selects the warning.
Center* MainMenuDisplay::makeVersionViewer(const Version& version)
{
    if (version)
        return new Center(new Label(formatString("$+", version), Color::faded));
    return new Center(new Row(new IconLabel(Material::alert), new Label("DEVELOPMENT BUILD", Color::warning),
        new IconLabel(Material::alert)));
}

Center* MainMenuDisplay::makeVersionViewer() { return makeVersionViewer(Version::ofThisBuild); }

} // namespace quarrytide
