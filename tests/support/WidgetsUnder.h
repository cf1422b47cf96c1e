#pragma once
// Finds widgets by class in a built widget tree, as a test that clicks or reads them needs.

#include <vector>

#include "ui/Builder.h"
#include "ui/Layout.h"
#include "ui/TabList.h"
#include "ui/Widget.h"

namespace quarrytide {

// Every widget of class T under the widget (itself included), depth first in child order: through
// layouts, the shown page of tab lists and the current child of builders over any of the value
// types Values.
template <typename T, typename... Values> void collectWidgetsUnder(Widget* widget, std::vector<T*>& found)
{
    if (!widget)
        return;
    if (auto* const match = dynamic_cast<T*>(widget))
        found.push_back(match);
    if (auto* const layout = dynamic_cast<Layout*>(widget))
        for (const Layout::Child& child : layout->getChildren())
            collectWidgetsUnder<T, Values...>(child.widget, found);
    (
        [&] {
            if (auto* const builder = dynamic_cast<Builder<Values>*>(widget))
                collectWidgetsUnder<T, Values...>(builder->getChild(), found);
        }(),
        ...);
    if (auto* const tabs = dynamic_cast<TabList*>(widget))
        collectWidgetsUnder<T, Values...>(tabs->getCurrentPage().content, found);
}

template <typename T, typename... Values> std::vector<T*> widgetsUnder(Widget* widget)
{
    std::vector<T*> found;
    collectWidgetsUnder<T, Values...>(widget, found);
    return found;
}

} // namespace quarrytide
