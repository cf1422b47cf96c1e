#pragma once
// The button that leaves the current screen: a click plays the click sound and pops the display
// stack. It carries the exit icon on the back colour.

#include <string>

#include "ui/Button.h"

namespace quarrytide {

class BackButton : public Button {
public:
    explicit BackButton(std::string label);
};

} // namespace quarrytide
