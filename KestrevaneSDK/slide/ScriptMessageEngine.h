#pragma once
// One dispatch engine for the script messages that library pages post (slides, in-app
// messages, banners, games). Each kind of page supplies a table: per message name, how the
// body is read, which keys it must carry with which types, whether a sub-frame may post it,
// and the handler. The engine reads and checks the body once (a body whose arrays and objects
// nest deeper than `platform::JSONReader::maximumDepth`, as posted or as JSON text, is
// malformed, and so is one the web engine did not hand over because it was longer than
// `platform::ScriptMessage::maximumBodyLength`), and refuses a malformed message in one way: nothing is handed to the handler (so nothing changes, no script runs, no host
// event goes out) and one warning record (level js) names the message and the key at fault.
//
// Adding a table for another page:
//   ScriptMessageTable<MyPage> table({
//       {"myMessage", ScriptBodyKind::jsonObject, {{"id", ScriptKeyType::text}},
//        [](MyPage& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
//            page.open(*body.text("id"));
//            return {};
//        }},
//   });
//   void MyPage::userContentController(UserContentController&, const ScriptMessage& m) {
//       table.dispatch(*this, m);
//   }
// A handler that finds a fault the table cannot express (a value out of range, a callback
// that is no identifier) returns `body.refuse(key, reason)` before it changes anything; the
// engine reports it the same way. A route's `refused` hook runs after a refusal, for the few
// messages that must still answer their page (for instance with an empty result).
//
// Threads: tables are built once and read only; `dispatch` runs on the thread that delivers
// script messages (the main thread).
#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/web/ScriptMessage.h"

namespace kestrevane {

/// How a message's posted value is read.
enum class ScriptBodyKind {
    /// The value is not looked at.
    ignored,
    /// Any value, handed over unchanged.
    any,
    /// The value must be a text.
    text,
    /// The value must be a whole number (a number with a fraction is refused).
    integer,
    /// The value must be a text holding JSON whose top level is an object.
    jsonObject,
    /// The value must be a text holding JSON whose top level is an array.
    jsonArray,
};

/// The type a key must have.
enum class ScriptKeyType { boolean, integer, number, text, object, array, textOrInteger, anyValue };

/// "a boolean", "an integer", …, as the warnings say it.
std::string describe(ScriptKeyType type);
/// True when `value` has `type` (`anyValue`: anything but null; `integer`: a whole number).
bool scriptValueHasType(const nlohmann::json& value, ScriptKeyType type);

struct ScriptKeyRule {
    std::string key;
    ScriptKeyType type;
};

/// Why a message was refused: the message, the key at fault ("body" for the value as a whole,
/// "frame" for a message from a sub-frame) and what is wrong with it.
struct ScriptMessageRefusal {
    std::string message;
    std::string key;
    std::string reason;

    /// "Script message \"<message>\" refused: key \"<key>\" <reason>".
    std::string text() const;
    friend bool operator==(const ScriptMessageRefusal&, const ScriptMessageRefusal&) = default;
};

/// What a handler returns: nothing when it handled the message, a refusal when it did not.
using ScriptMessageOutcome = std::optional<ScriptMessageRefusal>;

/// A message whose body passed its route's checks.
class ScriptMessageBody {
public:
    ScriptMessageBody(const platform::ScriptMessage& message, nlohmann::json value)
        : message_(message), value_(std::move(value)) {}
    /// The value the engine read ahead of the message's text (`ScriptMessage::bodyTextRead`, a
    /// success), shared rather than copied.
    ScriptMessageBody(const platform::ScriptMessage& message, std::shared_ptr<const platform::ScriptMessage::TextRead> read)
        : message_(message), read_(std::move(read)) {}

    const std::string& name() const { return message_.name; }
    const platform::ScriptMessage& message() const { return message_; }
    /// The parsed JSON (object or array kinds), the posted value otherwise.
    const nlohmann::json& value() const { return read_ ? read_->value() : value_; }
    /// The posted text (text and JSON kinds); empty otherwise.
    const std::string& postedText() const;
    /// The body as a whole number (integer kind).
    std::int64_t integerValue() const;

    // Keys of an object body, read by type: a missing key or one of another type gives nothing.
    const nlohmann::json* member(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    const std::string* text(std::string_view key) const;
    const nlohmann::json* object(std::string_view key) const;

    /// A refusal of this message for `key`.
    ScriptMessageRefusal refuse(std::string key, std::string reason) const {
        return ScriptMessageRefusal{message_.name, std::move(key), std::move(reason)};
    }

private:
    const platform::ScriptMessage& message_;
    nlohmann::json value_;
    std::shared_ptr<const platform::ScriptMessage::TextRead> read_;
};

/// The part of the engine every table shares: reading and checking a body, and reporting a
/// refusal.
struct ScriptMessageEngine {
    struct Shape {
        ScriptBodyKind body = ScriptBodyKind::ignored;
        std::vector<ScriptKeyRule> required;
        bool mainFrameOnly = false;
    };
    /// The body read as `shape` says, or the refusal.
    static std::variant<ScriptMessageBody, ScriptMessageRefusal> read(const platform::ScriptMessage& message,
                                                                      const Shape& shape);
    /// One warning record (level js) for the refusal.
    static void report(const ScriptMessageRefusal& refusal);
};

template <class Target>
class ScriptMessageTable {
public:
    using Handler = std::function<ScriptMessageOutcome(Target&, const ScriptMessageBody&)>;
    using RefusedHook = std::function<void(Target&, const platform::ScriptMessage&, const ScriptMessageRefusal&)>;

    struct Route {
        Route(std::string name, ScriptBodyKind body, std::vector<ScriptKeyRule> required, Handler handler,
              bool mainFrameOnly = false, RefusedHook refused = {})
            : name(std::move(name)), body(body), required(std::move(required)), handler(std::move(handler)),
              mainFrameOnly(mainFrameOnly), refused(std::move(refused)) {}

        std::string name;
        ScriptBodyKind body;
        std::vector<ScriptKeyRule> required;
        Handler handler;
        /// A sub-frame (a frame the slide embeds) may not post it.
        bool mainFrameOnly;
        /// Runs after the message was refused and reported.
        RefusedHook refused;
    };

    explicit ScriptMessageTable(std::vector<Route> routes) : routes_(std::move(routes)) {
        for (std::size_t i = 0; i < routes_.size(); ++i) index_.emplace(routes_[i].name, i);
    }

    /// The names of the table, in its order.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& route : routes_) result.push_back(route.name);
        return result;
    }
    bool handles(const std::string& name) const { return index_.count(name) != 0; }

    /// Reads, checks and hands the message to its handler; a name the table does not hold is
    /// ignored. Returns the refusal, if any (already reported).
    ScriptMessageOutcome dispatch(Target& target, const platform::ScriptMessage& message) const {
        auto found = index_.find(message.name);
        if (found == index_.end()) return std::nullopt;
        const Route& route = routes_[found->second];
        auto read = ScriptMessageEngine::read(message, {route.body, route.required, route.mainFrameOnly});
        ScriptMessageOutcome outcome;
        if (auto* refusal = std::get_if<ScriptMessageRefusal>(&read)) {
            outcome = std::move(*refusal);
        } else {
            outcome = route.handler(target, std::get<ScriptMessageBody>(read));
        }
        if (outcome) {
            ScriptMessageEngine::report(*outcome);
            if (route.refused) route.refused(target, message, *outcome);
        }
        return outcome;
    }

private:
    std::vector<Route> routes_;
    std::unordered_map<std::string, std::size_t> index_;
};

} // namespace kestrevane
