#pragma once
// A row or column in which every widget is first wrapped (in a Center or a Margin), so widgets
// of different sizes line up in the middle of their cells. Proportion markers keep their place
// and give their proportion to the wrapper of the widget that follows.

#include <utility>

#include "ui/Containers.h"

namespace quarrytide {

template <typename LayoutT, typename WrapperT> class Deck : public CompoundWidget {
public:
    template <typename... Args>
    explicit Deck(Args... args)
        : CompoundWidget(new LayoutT(wrap(args)...))
    {
    }

private:
    static Widget* wrap(Widget* widget) { return new WrapperT(widget); }
    template <int N> static Layout::WithProportion<N> wrap(Layout::WithProportion<N> marker) { return marker; }
};

} // namespace quarrytide
