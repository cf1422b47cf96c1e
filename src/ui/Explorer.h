#pragma once
// A searchable list: a query field above a scrolling, striped list of results. It does no
// matching itself: each time the query differs from the one the list was made for (and at the
// first layout or draw, for the empty query), it calls the search function with the whole query
// and makes one widget per result with the item maker, in a scroll panel 100 pixels high that
// starts at the top.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Color.h"
#include "ui/Builder.h"
#include "ui/Containers.h"
#include "ui/Layout.h"
#include "ui/TextField.h"

namespace quarrytide {

template <typename T> class Explorer : public Column {
public:
    using Search = std::function<std::vector<T>(const std::string&)>;
    using MakeItem = std::function<Widget*(const T&)>;

    // The first argument is the callers' column hint, which the list does not use.
    Explorer(int, Search search, MakeItem makeItem)
    {
        addChildren((new TextField(query))->withPlaceholder("Search..."), new HorizontalSeparator,
            Layout::WithProportion<1> {},
            new Builder<std::string>(
                query, [search = std::move(search), makeItem = std::move(makeItem)](const std::string& q) {
                    const std::vector<T> results = search(q);
                    std::vector<Widget*> frames;
                    for (size_t i = 0; i < results.size(); ++i)
                        frames.push_back(
                            new Frame(i % 2 == 0 ? Color::tableRowEven : Color::tableRowOdd, makeItem(results[i])));
                    return static_cast<Widget*>(new ScrollPanel(100, new Column(frames)));
                }));
    }
    // The children refer to the query, so they go first.
    ~Explorer() override
    {
        for (Child& child : children)
            delete std::exchange(child.widget, nullptr);
        children.clear();
    }

    const std::string& getQuery() const { return query; }

private:
    std::string query;
};

} // namespace quarrytide
