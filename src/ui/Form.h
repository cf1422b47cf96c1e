#pragma once
// The form look of menu screens and panels. A Form is a whole screen's frame: a centred title
// box, a body box taking the free height and a footer row of buttons. A FormField is one
// labelled entry: a label, the caller's editor and below it a message line, in the error colour
// unless the message gives its own (a note on what was taken), made again (asking the message
// function again) only when the edited value changes. The message
// wraps at the field's width and asks for no width of its own, and it keeps the height of the
// lines the caller reserves for it, so a message that comes and goes moves nothing. A
// FormSection insets its content by 4 pixels over a dark translucent panel.

#include <functional>
#include <string>
#include <utility>

#include "foundation/Color.h"
#include "render/IGuiPainter.h"
#include "ui/Builder.h"
#include "ui/Containers.h"
#include "ui/Label.h"
#include "ui/Layout.h"

namespace quarrytide {

class Form : public CompoundWidget {
public:
    // The footer takes widgets and proportion markers as a Row does.
    template <typename... Footer>
    Form(const std::string& title, Widget* body, Footer&&... footer)
        : CompoundWidget(new Column(
            new Center(
                (new Frame(Color::sectionBackground, new Label(title, IGuiPainter::opaqueWhite)))->withMargin(2)),
            Layout::WithProportion<1> {}, (new Frame(Color::sectionBackground, body))->withMargin(2),
            new Row(std::forward<Footer>(footer)...)))
    {
    }
};

// The line under a form field: a refusal in the error colour, or a note in a colour of its own.
struct FieldMessage {
    FieldMessage(std::string text = {}, glm::vec4 colour = Color::error)
        : text(std::move(text))
        , colour(colour)
    {
    }
    FieldMessage(const char* text)
        : FieldMessage(std::string(text))
    {
    }
    std::string text;
    glm::vec4 colour;
};

class FormField : public CompoundWidget {
public:
    using Message = std::function<FieldMessage()>;

    // value must outlive the field; editor is taken. The message line is at least messageLines
    // lines tall.
    template <typename T>
    FormField(
        const std::string& label, T& value, Widget* editor, Message message = [] { return FieldMessage(); },
        int messageLines = 1)
        : CompoundWidget(new Margin<0, 2, 0, 2>(new Column(new Label(label, IGuiPainter::opaqueWhite), gap(), editor,
            gap(), new Builder<T>(value, [message = std::move(message), messageLines](const T&) {
                const FieldMessage shown = message();
                auto* const line = new Label(shown.text, shown.colour, Label::Wrap::AtSpaces);
                return static_cast<Widget*>(line->withWidth(0)->withLines(messageLines));
            }))))
    {
    }

private:
    static Widget* gap() { return makeSpacer({ 0, 1 }); }
};

class FormSection : public CompoundWidget {
public:
    explicit FormSection(Widget* content)
        : CompoundWidget(new Margin<4, 4, 4, 4>(content))
    {
    }
    void draw(IGuiPainter& painter) override
    {
        painter.drawRect(2, 2, size.x - 4, size.y - 4, Color::sectionBackground);
        CompoundWidget::draw(painter);
    }
};

} // namespace quarrytide
