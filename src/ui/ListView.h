#pragma once
// Striped tables: each row is wrapped in a Frame whose background alternates between two faint
// greys by position, and the frames are stacked in a Column. A null row adds no frame but still
// takes its position, so the rows on both sides of it share a colour.

#include <vector>

#include "foundation/Color.h"
#include "ui/Containers.h"
#include "ui/Layout.h"

namespace quarrytide {

class ListView : public CompoundWidget {
public:
    explicit ListView(const std::vector<Widget*>& rows)
        : CompoundWidget(makeColumn(rows))
    {
    }

    static Widget* makeColumn(const std::vector<Widget*>& rows)
    {
        std::vector<Widget*> frames;
        int parity = 0;
        for (Widget* row : rows) {
            appendRow(frames, parity, row);
            parity ^= 1;
        }
        return new Column(frames);
    }

    template <typename... Rows> static Widget* makeColumn(Widget* first, Rows... rest)
    {
        std::vector<Widget*> frames;
        appendRow(frames, 0, first, rest...);
        return new Column(frames);
    }

    // Appends the frames of the rows, the first striped by parity, the parity flipping after
    // every row, null or not.
    template <typename... Rows>
    static void appendRow(std::vector<Widget*>& out, int parity, Widget* first, Rows... rest)
    {
        if (first)
            out.push_back(new Frame((parity & 1) ? Color::tableRowOdd : Color::tableRowEven, first));
        if constexpr (sizeof...(rest) > 0)
            appendRow(out, parity == 0 ? 1 : 0, rest...);
    }
};

} // namespace quarrytide
