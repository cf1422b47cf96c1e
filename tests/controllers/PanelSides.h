#pragma once
// Both sides of a machine panel in tests: a world that owns the machines and records what its
// player sends instead of delivering it, and a client's copy of that player in a client world.
// A test opens a panel on the owning side, hands the recorded messages to the client copy (which
// makes the client's controller from the registry) and back, and reads what was pushed, what a
// command answered and what a panel shows.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controllers/Controller.h"
#include "controllers/ControllerRegistry.h"
#include "controllers/PanelFixture.h"
#include "entities/PlayerFixture.h"
#include "render/RecordingGuiPainter.h"
#include "support/UiFixtures.h"
#include "support/WidgetsUnder.h"
#include "ui/Builder.h"
#include "ui/Layout.h"
#include "ui/TabList.h"
#include "ui/Widget.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace panelTest {

using playerTest::Message;

// What a recording world's players sent.
struct Outbox {
    virtual ~Outbox() = default;
    std::vector<Message> sent;
};

template <typename W> class Recording : public W, public Outbox {
public:
    using W::W;
    void sendMessageToEntity(uint64_t, const void* data, size_t size) override { playerTest::keep(sent, data, size); }
};

// The command names of the calls among the messages.
inline std::vector<std::string> callNames(const std::vector<Message>& messages)
{
    std::vector<std::string> names;
    for (const Message& message : messages)
        if (playerTest::typeOf(message) == 6)
            names.push_back(commandOf(message).first);
    return names;
}

// The arguments of the last call of that name among the messages; empty when there is none.
inline std::vector<uint8_t> argumentsOf(const std::vector<Message>& messages, const std::string& name)
{
    std::vector<uint8_t> found;
    for (const Message& message : messages)
        if (playerTest::typeOf(message) == 6 && commandOf(message).first == name)
            found = commandOf(message).second;
    return found;
}

// The u32 result of the first answer (player message 7) among the messages; -1 without one.
inline int64_t answerIn(const std::vector<Message>& messages)
{
    for (const Message& message : messages) {
        if (playerTest::typeOf(message) != 7 || message.size() < 16)
            continue;
        uint32_t result = 0;
        deserialize(message.data() + 12, 4, result);
        return result;
    }
    return -1;
}

// The texts a widget draws at the size given, each with its colour, in drawing order.
struct Text {
    std::string text;
    glm::vec4 colour;
};
inline std::vector<Text> textsOf(Widget& widget, glm::ivec2 size = { 400, 300 })
{
    RecordingGuiPainter painter(glm::ivec2(800, 600));
    widget.onResize(size);
    widget.draw(painter);
    std::vector<Text> texts;
    for (const RecordingGuiPainter::Draw& draw : painter.getDraws())
        if (draw.kind == RecordingGuiPainter::Kind::Text && !draw.text.empty())
            texts.push_back({ draw.text, draw.colour });
    return texts;
}
inline bool shows(const std::vector<Text>& texts, const std::string& text)
{
    for (const Text& shown : texts)
        if (shown.text == text)
            return true;
    return false;
}

// Every widget of type T under the widget, depth first, through layouts, builders over an int,
// a count and bools and the shown page of tab lists.
template <typename T> void collect(Widget* widget, std::vector<T*>& out)
{
    collectWidgetsUnder<T, int, bool, unsigned long>(widget, out);
}
template <typename T> std::vector<T*> collect(Widget* widget)
{
    std::vector<T*> out;
    collect(widget, out);
    return out;
}

// A left click at the point of the widget.
inline void clickAt(Widget& widget, glm::ivec2 point)
{
    widget.onMouseMoved(point);
    widget.onMouseDown(leftButton);
    widget.onMouseUp(leftButton);
}

// Where the material was drawn, each as the centre of its rectangle, in drawing order.
inline std::vector<glm::ivec2> whereDrawn(Widget& widget, const Material& material, glm::ivec2 size = { 400, 300 })
{
    RecordingGuiPainter painter(glm::ivec2(800, 600));
    widget.onResize(size);
    widget.draw(painter);
    std::vector<glm::ivec2> found;
    for (const RecordingGuiPainter::Draw& draw : painter.getDraws())
        if (draw.kind == RecordingGuiPainter::Kind::Material && draw.material == &material)
            found.push_back(draw.pos + draw.size / 2);
    return found;
}
// The colours of the rectangles drawn in one of the colours given, in drawing order.
inline std::vector<glm::vec4> rectsOf(
    Widget& widget, const std::vector<glm::vec4>& colours, glm::ivec2 size = { 400, 300 })
{
    RecordingGuiPainter painter(glm::ivec2(800, 600));
    widget.onResize(size);
    widget.draw(painter);
    std::vector<glm::vec4> found;
    for (const RecordingGuiPainter::Draw& draw : painter.getDraws())
        for (const glm::vec4 colour : colours)
            if (draw.kind == RecordingGuiPainter::Kind::Rect && draw.colour == colour)
                found.push_back(colour);
    return found;
}

// The rectangles' colours drawn under the point.
inline std::vector<glm::vec4> coloursAt(Widget& widget, glm::ivec2 point, glm::ivec2 size = { 400, 300 })
{
    RecordingGuiPainter painter(glm::ivec2(800, 600));
    widget.onResize(size);
    widget.draw(painter);
    std::vector<glm::vec4> colours;
    for (const RecordingGuiPainter::Draw& draw : drawsAt(painter, point, RecordingGuiPainter::Kind::Rect))
        colours.push_back(draw.colour);
    return colours;
}

// The player of the owning world and its copy in a client world, with the panel tools above.
// Fixture is a machine fixture whose world is open and records (a Recording<...> world).
template <typename Fixture> class PanelSides : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        installTestFont();
        IWidgetPlatform::install(&platform);
        controllerRegistry.registerAllControllers();
    }
    void TearDown() override
    {
        resetWidgetState();
        Fixture::TearDown();
    }

    // Joins the owning world at the position, with a client copy of the player.
    void join(glm::dvec3 position)
    {
        player = dynamic_cast<localWorldTest::ServerLikeWorld&>(*this->world).addPlayer();
        player->position = position;
        client.local = false;
        clientCopy = client.addPlayerCopy(player->getId(), position);
    }

    std::vector<Message>& outbox() { return dynamic_cast<Outbox&>(*this->world).sent; }

    // Opens the panel with the connect arguments (a machine's position) on the owning side and
    // on the client; both controllers.
    template <typename C, typename... Args> std::pair<C*, C*> open(const std::string& name, const Args&... arguments)
    {
        player->connectController(name, arguments...);
        toClient();
        return { dynamic_cast<C*>(player->getController()), dynamic_cast<C*>(clientCopy->getController()) };
    }

    // What the owning side sent, handed to the client; the client's answers come back.
    void toClient()
    {
        playerTest::deliver(outbox(), *clientCopy);
        playerTest::deliver(client.sent, *player);
        outbox().clear();
    }
    // What the client sent, handed to the owning side; its answers go back to the client.
    void toServer()
    {
        playerTest::deliver(client.sent, *player);
        playerTest::deliver(outbox(), *clientCopy);
        client.sent.clear();
    }
    // One tick of the owning side's panel: the names it pushed, which then reach the client.
    std::vector<std::string> pushed(Controller& panel)
    {
        outbox().clear();
        panel.update();
        const std::vector<std::string> names = callNames(outbox());
        toClient();
        return names;
    }
    // Runs a call on the panel as if the peer sent it; the answer, or -1 when none was sent.
    template <typename... Args> int64_t call(Controller& panel, const std::string& name, const Args&... args)
    {
        std::vector<Message>& sent = &panel.getPlayer() == player.get() ? outbox() : client.sent;
        sent.clear();
        const std::vector<uint8_t> arguments = serialize(args...);
        panel.dispatch(++callId, name, arguments.data(), arguments.size());
        const int64_t answer = answerIn(sent);
        sent.clear();
        return answer;
    }

    TestWidgetPlatform platform;
    std::shared_ptr<Player> player;
    playerTest::BlockWorld client;
    std::shared_ptr<Player> clientCopy;
    uint64_t callId = 0;
};

} // namespace panelTest

} // namespace quarrytide
