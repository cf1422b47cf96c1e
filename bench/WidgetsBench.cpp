// The toolkit's list and text widgets without a window: a list box of 1,000 rows laid out and
// drawn through the recording painter, and one keystroke in a text field of a 100-widget screen
// (the edit and the screen's relayout).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchWidgetTree.h"
#include "render/RecordingGuiPainter.h"
#include "ui/Label.h"
#include "ui/ListBox.h"
#include "ui/TextField.h"

namespace quarrytide {

static void BM_ListBoxOfThousandRowsLayoutAndDrawRecording(benchmark::State& state)
{
    fillBenchGlyphsIfEmpty();
    std::vector<std::string> items;
    for (int i = 0; i < 1000; ++i)
        items.push_back("World " + std::to_string(i));
    std::string selected = items[3];
    ListBox<std::string> list(
        items, selected, [](const std::string& item) { return new Label(item, Color::faded); },
        [](const std::string&) {});
    RecordingGuiPainter painter({ 400, 200 });
    for (auto _ : state) {
        painter.clearDraws();
        list.onResize(painter.getVirtualSize());
        list.onMouseMoved({ 50, 50 });
        list.draw(painter);
        benchmark::DoNotOptimize(painter.getDraws().data());
    }
    state.counters["draws"] = static_cast<double>(painter.getDraws().size());
    state.SetLabel("target < 1 ms");
}
BENCHMARK(BM_ListBoxOfThousandRowsLayoutAndDrawRecording)->Unit(benchmark::kMicrosecond);

static void BM_TextFieldKeystrokeInHundredWidgetScreen(benchmark::State& state)
{
    fillBenchGlyphsIfEmpty();
    std::string text = "A world name of some length";
    auto* const field = new TextField(text);
    std::vector<Widget*> widgets { field };
    for (int i = 1; i < 100; ++i)
        widgets.push_back(new Label("Label " + std::to_string(i), Color::faded));
    Column screen(widgets);
    bool typing = true;
    for (auto _ : state) {
        if (typing)
            field->onTextInput("x");
        else
            field->backspace();
        typing = !typing;
        screen.onResize({ 400, 200 });
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel("target < 0.1 ms");
}
BENCHMARK(BM_TextFieldKeystrokeInHundredWidgetScreen)->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
