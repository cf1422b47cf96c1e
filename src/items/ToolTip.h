#pragma once
// The text of an item's tool tip, built line by line; a line may hold colour escapes. The UI
// toolkit lays the lines out and draws them.

#include <string>
#include <vector>

namespace quarrytide {

class ToolTip {
public:
    void addLine(std::string line) { lines.push_back(std::move(line)); }
    const std::vector<std::string>& getLines() const { return lines; }

private:
    std::vector<std::string> lines;
};

} // namespace quarrytide
