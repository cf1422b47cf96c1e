#pragma once
// A widget tree of 1,000 widgets as screens and panels build them, for the UI benchmarks: a
// separator and a scroll panel over a column of 62 rows, each row a label, a vertical separator,
// a centred button with a share of the width, a menu entry, a bordered panel, a builder over a
// counter and a framed label (16 widgets a row).

#include <string>

#include "foundation/Color.h"
#include "render/Font.h"
#include "ui/Builder.h"
#include "ui/Button.h"
#include "ui/Containers.h"
#include "ui/Label.h"

namespace quarrytide {

inline constexpr int benchTreeRows = 62;

// The tree; counter is read by the builders and must outlive it.
inline Widget* makeBenchWidgetTree(int& counter)
{
    Column* rows = new Column();
    for (int row = 0; row < benchTreeRows; ++row) {
        rows->addChildren(new Row(new Label("Row " + std::to_string(row), Color::faded), new VerticalSeparator(),
            Layout::WithProportion<1>(), new Center(new Button("Press", [] {})), new MenuButton("Entry", [] {}),
            new Margin<1, 1, 1, 1>(new Panel({ 8, 8 }, Color::action)),
            new Builder<int>(
                counter, [](const int& value) { return new Label(std::to_string(value), Color::warning); }),
            new Frame(new Label("framed", Color::itemEmphasis))));
    }
    return new Column(new HorizontalSeparator(), Layout::WithProportion<1>(), new ScrollPanel(100, rows),
        new Panel({ 1, 1 }, Color::faded));
}

// Glyphs for the headless benchmark when no font was loaded: every printable character 5 wide.
inline void fillBenchGlyphsIfEmpty()
{
    if (!Font::generic.glyphs.empty())
        return;
    Font::generic.glyphHeight = 7;
    for (uint64_t codePoint = 0x20; codePoint < 0x7F; ++codePoint)
        Font::generic.glyphs[codePoint] = Font::Glyph { 0, 0, 5 };
    Font::generic.glyphs[0xFFFD] = Font::Glyph { 0, 0, 5 };
}

} // namespace quarrytide
