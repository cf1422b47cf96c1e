#pragma once
// The base of the panels that a player opens: a machine's controls or an inventory. One copy runs
// on the side that owns the world and one on the user's client; they call named commands of each
// other (player messages 6 and 7) and each call's result comes back to the promise that sent it.
// In a single-player world one object plays both parts and a call is answered before it returns.
// Everything runs on the world's thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "entities/IPlayerController.h"
#include "storage/Serialization.h"

namespace quarrytide {

class Machine;
class Player;
class Widget;
class World;

class Controller : public IPlayerController {
public:
    // What a pending call does with its answer's bytes.
    struct PendingReturn {
        virtual ~PendingReturn() = default;
        virtual void deliver(const uint8_t* data, size_t length) = 0;
    };

    // The answer to one call, shared by the caller and the call's pending entry.
    template <typename R> struct Promise : PendingReturn {
        R value {};
        bool resolved = false;
        std::function<void(R)> callback = [](R) {};

        // Makes f the reaction to the answer; an answer that is already here runs it at once.
        void then(std::function<void(R)> f)
        {
            callback = std::move(f);
            if (resolved)
                callback(value);
        }

        // Resolves with the answer only when it decodes to exactly one R.
        void deliver(const uint8_t* data, size_t length) override
        {
            R decoded {};
            if (decodeResult(data, length, decoded) != length)
                return;
            value = std::move(decoded);
            resolved = true;
            callback(value);
        }

    private:
        // A u32 result is its first 4 bytes when there are at least 4, else 0 with no byte used;
        // other results use their own decoder. The bytes used.
        static size_t decodeResult(const uint8_t* data, size_t length, R& decoded)
        {
            if constexpr (std::is_same_v<R, uint32_t>) {
                if (length < 4)
                    return 0;
                return deserialize(data, 4, decoded);
            } else {
                const size_t used = deserialize(data, length, decoded);
                if (!used)
                    decoded = R {};
                return used;
            }
        }
    };

    // One named command of a controller, a member of the controller that answers it. The
    // dispatcher it registers refers to this object, so a command never moves; a copy calls
    // under the same owner and name and registers nothing.
    template <typename R, typename... Args> class Command {
    public:
        using Handler = std::function<R(Args...)>;

        Command(Controller* owner, std::string name, Handler handler)
            : owner(owner)
            , name(std::move(name))
            , handler(std::move(handler))
        {
            owner->dispatchers[this->name] = [this](uint64_t callId, const uint8_t* args, size_t length) {
                return dispatch(callId, args, length);
            };
        }
        Command(const Command& other)
            : owner(other.owner)
            , name(other.name)
            , handler(other.handler)
        {
        }
        Command& operator=(const Command&) = delete;

        // Sends a call with the arguments; the promise gets the other side's answer.
        std::shared_ptr<Promise<R>> operator()(const std::decay_t<Args>&... args) const
        {
            auto promise = std::make_shared<Promise<R>>();
            const uint64_t callId = owner->nextCallId++;
            // The whole player message, type first, built in one buffer.
            std::vector<uint8_t> message;
            message.reserve(callHeaderSize + name.size() + 1 + argumentBytesHint);
            serializeInto(message, callMessageType(), callId, name, args...);
            // Stored before sending: a single-player answer arrives inside the send.
            owner->addPendingReturn(callId, promise);
            owner->sendMessage(message);
            return promise;
        }

        // Decodes, runs and answers one received call; false when the arguments do not decode to
        // exactly this command's arguments.
        bool dispatch(uint64_t callId, const uint8_t* args, size_t length)
        {
            std::tuple<std::decay_t<Args>...> values;
            size_t used = 0;
            if constexpr (sizeof...(Args) > 0)
                used = std::apply([&](auto&... value) { return deserialize(args, length, value...); }, values);
            if (used != length)
                return false;
            R result = std::apply(handler, std::move(values));
            std::vector<uint8_t> message;
            message.reserve(callHeaderSize + argumentBytesHint);
            serializeInto(message, returnMessageType(), callId, result);
            owner->sendMessage(message);
            return true;
        }

        const std::string& getName() const { return name; }

    private:
        Controller* owner;
        std::string name;
        Handler handler;
    };

    explicit Controller(Player& player);
    ~Controller() override = default;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // The panel's root widget, owned by the caller.
    virtual Widget* getWidget() = 0;
    // The close check: asks the client to close the panel while the machine is detached or the
    // player is more than 8 blocks from it. Subclasses call it first.
    void update() override;
    // On a server: the client has not closed the panel more than closeGraceTicks ticks after the
    // first request of the close check, so the player closes the server's copy itself.
    bool isAbandoned() const override;
    // Whether the panel waits for an answer that must come before it may close.
    virtual bool isBusy() = 0;

    // Runs a received call: an unknown name or arguments that do not decode are protocol errors,
    // not answered; the controller stays open.
    void dispatch(uint64_t callId, std::string_view command, const uint8_t* arguments, size_t length) override;
    // Hands a received answer to its call's promise and forgets the call; an id that is not
    // pending is ignored.
    void resolve(uint64_t callId, const uint8_t* result, size_t length) override;
    // Base: nothing.
    void onConnect(const uint8_t* arguments, size_t length) override;

    // Sends the bytes as player message 6 (a call) or 7 (an answer).
    void remoteCall(const uint8_t* data, size_t length);
    void remoteReturn(const uint8_t* data, size_t length);

    Player& getPlayer() const { return player; }
    World& getWorld() const { return world; }
    const std::shared_ptr<Machine>& getMachine() const { return machine; }
    // The bound machine while the player may work it: on the side that owns the world, while the
    // machine is attached and the player stands at most 8 blocks from it; null otherwise. Every
    // command that acts on the machine goes through it.
    Machine* getBoundMachine() const;
    // The same as the panel's machine class.
    template <typename M> M* getBoundMachine() const { return dynamic_cast<M*>(getBoundMachine()); }
    size_t getPendingCallCount() const { return pendingReturns.size(); }

    // The most unanswered calls a controller remembers.
    static constexpr size_t maxPendingCalls = 1024;
    // The farthest, in blocks, that a player may stand from the machine whose panel is open.
    static constexpr double maxPanelDistance = 8.0;
    // The ticks a server waits for its client to close a panel it asked to close.
    static constexpr uint32_t closeGraceTicks = 5;

protected:
    // A peer's call that cannot run: the world tells the peer (a server) or logs it.
    virtual void reportProtocolError(const std::string& text);

    Player& player;
    World& world;
    // Set by a subclass when it is bound to its machine on the side that owns the world.
    std::shared_ptr<Machine> machine;

private:
    // The player message numbers of a call and of an answer, Player::MessageType's, which this
    // header does not include.
    static uint32_t callMessageType();
    static uint32_t returnMessageType();
    // The bytes before a call's name or an answer's result: the message's type and the call's id.
    static constexpr size_t callHeaderSize = 12;
    // Room reserved for the arguments or the result, enough for most in one allocation.
    static constexpr size_t argumentBytesHint = 48;

    // Keeps at most maxPendingCalls unanswered calls; beyond, the oldest is forgotten, so a peer
    // that never answers cannot grow the table without end.
    void addPendingReturn(uint64_t callId, std::shared_ptr<PendingReturn> pending);
    // Sends a whole player message (type first) from the player.
    void sendMessage(const std::vector<uint8_t>& message);

    // Whether the player may no longer work the bound machine: it is detached or out of reach.
    bool isMachineOutOfReach() const;

    // The ticks in a row on which the close check has asked for the close.
    uint32_t ticksSinceCloseRequested = 0;
    // Ordered by call id, which grows with every call: the first entry is the oldest.
    std::map<uint64_t, std::shared_ptr<PendingReturn>> pendingReturns;
    uint64_t nextCallId = 1;
    // Looked up by the name's bytes in the received message, without a copy.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view> {}(name); }
    };
    std::unordered_map<std::string, std::function<bool(uint64_t, const uint8_t*, size_t)>, NameHash, std::equal_to<>>
        dispatchers;

public:
    // Sent by the side that owns the world; sets the in-game view's close-panel flag.
    Command<uint32_t, uint32_t> requestClose;
};

} // namespace quarrytide
