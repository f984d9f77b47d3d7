#pragma once
// The steps every story request is made of: the connection check, the three ways a failure
// is told to the host (failure event, notification, log record), the hop to the main queue
// and the decoding of an answer body. Each step does exactly one thing, so that every
// operation can put them in its own order; the offline and story-failure reports bundle the
// steps that always come together in that order. Any thread.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

struct StoryServiceReports {
    StoryServiceReports() = delete;

    /// True when a reachability monitor exists and reports a usable connection.
    static bool isConnected();

    /// Calls the host's `failureEvent` with the case of `kind` carrying `message`, now.
    static void sendEvent(const std::string& message, FailureKind kind);
    /// The same, queued on the main queue (also when already on it).
    static void queueEvent(const std::string& message, FailureKind kind);
    /// Posts `name` with no object and {"message": message}, now.
    static void post(const char* name, const std::string& message);
    /// An error log record at level `network` naming `function` (logging gate applies).
    static void log(const std::string& error, const char* function, int line);
    /// Queues `work` on the main queue.
    static void onMain(std::function<void()> work);
    /// Queues `complete(value)` on the main queue (nothing runs for an empty completion).
    template <class Completion, class Value>
    static void completeOnMain(const Completion& complete, Value value) {
        onMain([complete, value = std::move(value)] {
            if (complete) complete(value);
        });
    }
    /// The offline report: "No internet connection" queued as a `networkFailure` event,
    /// "NetworkFailure" posted now and, when `function` is given, the log record now. The
    /// caller queues its completion afterwards, so that it runs after the event.
    static void reportOffline(const char* function = nullptr, int line = 0);
    /// The failure report of a story request: `text` queued as a `storyFailure` event,
    /// `notification` posted now with it and, when `function` is given, the log record now.
    static void reportStoryFailure(const std::string& text, const char* notification, const char* function = nullptr,
                                   int line = 0);

    /// The body parsed as JSON; nothing when it is not JSON text.
    static std::optional<JSON> parse(const Data& body);
    /// The body decoded with `decode` (a model's decoding); nothing when the body is not JSON
    /// or the model refuses it. The reason is dropped.
    template <class Decode>
    static auto decode(const Data& body, Decode&& decode) -> std::optional<std::invoke_result_t<Decode&, const JSON&>> {
        auto json = parse(body);
        if (!json) return std::nullopt;
        return decodeJSON(*json, decode);
    }
    /// The same for a body already parsed.
    template <class Decode>
    static auto decodeJSON(const JSON& json, Decode&& decode)
        -> std::optional<std::invoke_result_t<Decode&, const JSON&>> {
        try {
            return decode(json);
        } catch (const DecodingError&) {
            return std::nullopt;
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    }
};

} // namespace kestrevane
