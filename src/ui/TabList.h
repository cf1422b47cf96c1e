#pragma once
// One of several pages under a strip of 16 x 16 icon tabs, one every 18 pixels. A left press on
// another tab shows its page with the page-flip sound; hovering a tab shows the page's title as
// the tool tip. The list asks for the room of its largest page whichever is shown, so its size
// never changes with a tab click. Every page is laid out at every resize, so a page is already
// sized when it is shown; input, drawing and the tab order reach the current page only. Keys are
// not passed on.

#include <string>
#include <vector>

#include "ui/Widget.h"

namespace quarrytide {

class TabList : public Widget {
public:
    static constexpr int tabSize = 16;
    static constexpr int tabPitch = 18;

    struct Page {
        // The tab list owns content once the page is added.
        Page(const Material& icon, std::string title, Widget* content)
            : icon(icon)
            , title(std::move(title))
            , content(content)
        {
        }
        const Material& icon;
        std::string title;
        Widget* content;
    };

    // The first page is shown; null pages among the rest are skipped.
    template <typename... Rest>
    explicit TabList(Page* first, Rest... rest)
        : current(first)
    {
        addPages(first, rest...);
    }
    ~TabList() override;

    template <typename... Rest> void addPages(Page* first, Rest... rest)
    {
        for (Page* page : { first, static_cast<Page*>(rest)... })
            if (page)
                pages.push_back(page);
    }

    void onResize(glm::ivec2 newSize) override;
    void draw(IGuiPainter& painter) override;
    glm::ivec2 getMinSize() override;
    void onMouseMoved(glm::ivec2 position) override;
    void onMouseUp(uint8_t button) override;
    void onMouseDown(uint8_t button) override;
    void onScroll(int steps) override;
    void getInternalTabOrder(std::vector<Widget*>& order) override;
    void appendShownChildren(std::vector<Widget*>& shown) override { shown.push_back(current->content); }

    const Page& getCurrentPage() const { return *current; }
    const std::vector<Page*>& getPages() const { return pages; }

private:
    // Where the page content starts inside the tab list.
    static constexpr glm::ivec2 contentOffset { 2, 17 };

    std::vector<Page*> pages;
    Page* current;
};

} // namespace quarrytide
