#pragma once
// The owner of the preloaded in-app messages.
//
// A preload asks for the message list of a set of tags (0.4 s after the call), keeps the
// answer as `lastMessages` and works through it so that each message can later be shown from
// local files: first every message's page (`layout`) is written into the least-recently-used
// cache as "iam_<id>_<updatedAt>", one after another in list order; then, message by message,
// the byte ranges of its streamed ("vod") videos are brought into the media cache, the
// resources already cached are announced in the request log ("CreateCacheRequest" /
// "AppendCacheResponse", the file's bytes read only while someone observes the latter) and
// substituted into its slide HTML, and the missing ones are
// downloaded one after another, recorded (link key "<slide>_<id>", size 123) and substituted.
// Image placeholders take their address from the host's image placeholders first ("" when
// the name is not there) and are never substituted into the HTML. A message without a layout
// can never be shown: it gets neither page nor downloads.
// At the end the host's `inAppMessagesEvent` hears `preloaded` with every listed message
// (queued on the main queue), then the callers' completions run: success with true when the
// list held messages, false for an empty list. A failed list request fails the completions
// with its error and changes nothing else. A failed write or download is not reported; that
// message simply stays not ready (`IAMessage::isReady`).
//
// Overlapping preloads: one chain runs at a time and every completion is called exactly once.
// A preload for the same ids and the same set of tags as the running one joins it (no second
// request); any other preload supersedes the running one, whose remaining steps stop, and its
// callers are answered with the newer preload's outcome.
//
// Threads: the manager lives on the main queue; every step and every completion runs there.
// `preload` called on another thread moves itself to the main queue. A step that completes
// inside the call that started it (a resource without an address, a message with nothing to
// download) hands the next step to a loop, so a list or a message of any size is worked in
// constant stack and at a constant cost per item.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/util/StepTrampoline.h"

namespace kestrevane {

struct IAMPreloadTask {
    std::shared_ptr<IAMessage> message;
};

class IAMManager {
public:
    using Tags = std::vector<std::string>;
    using Messages = std::vector<std::shared_ptr<IAMessage>>;
    using Completion = std::function<void(Result<bool, NetworkError>)>;

    /// Seconds between a preload call and its list request.
    static constexpr double listRequestDelay = 0.4;

    static IAMManager& shared();

    /// The list of the most recent successful list request, in server order.
    const Messages& lastMessages() const { return lastMessages_; }
    /// The tags that list was asked for.
    const Tags& lastTags() const { return lastTags_; }
    /// True while a preload runs (from the call until its completions ran).
    bool isPreloading() const { return isPreloading_; }
    /// True when a list asked for the same set of tags (order and repetitions aside) has
    /// arrived: `lastMessages` is the list for those tags.
    bool isPreloaded(const Tags& tags) const;
    /// The messages still to be worked; the head is the one being worked.
    const std::deque<IAMPreloadTask>& taskQueue() const { return taskQueue_; }

    /// Starts (or joins) a preload of the messages `ids` (all without) for `tags`; see above.
    void preload(std::optional<Tags> ids, Tags tags, Completion completion);
    /// The first listed message that subscribes to `event` and passes `IAMessage::canShow`
    /// decides: whether it is ready. False when none qualifies.
    bool hasMessage(const std::string& forEvent) const;

    /// The name a message's page is written under: "iam_" + id + "_" + updatedAt.
    static std::string htmlFileName(const IAMessage& message);

private:
    friend struct IAMManagerTestAccess;
    IAMManager() = default;

    /// One preload: what it asks for and the callers waiting for it.
    struct Chain {
        std::optional<Tags> ids;
        Tags tags;
        std::vector<Completion> waiters;
    };
    using ChainPointer = std::shared_ptr<Chain>;

    bool isCurrent(const ChainPointer& chain) const { return chain && chain == chain_; }
    void requestList(const ChainPointer& chain);
    void messagesLoaded(const ChainPointer& chain, Result<IAMessages, NetworkError> result);
    using ResourceList = std::shared_ptr<const std::vector<std::shared_ptr<Resource>>>;
    void writeHTMLFiles(const ChainPointer& chain, std::shared_ptr<const Messages> queue, std::size_t index);
    void runHeadTask(const ChainPointer& chain);
    void registerCachedResources(const ChainPointer& chain, const std::shared_ptr<IAMessage>& message,
                                 std::vector<std::shared_ptr<Resource>> cached,
                                 std::vector<std::shared_ptr<Resource>> missing);
    void downloadResources(const ChainPointer& chain, const std::shared_ptr<IAMessage>& message, ResourceList list,
                           std::size_t index);
    void finishHeadTask(const ChainPointer& chain);
    void finish(const ChainPointer& chain, Result<bool, NetworkError> result);
    void reset();

    Messages lastMessages_;
    Tags lastTags_;
    bool hasList_ = false;
    bool isPreloading_ = false;
    std::deque<IAMPreloadTask> taskQueue_;
    /// The running preload, or none.
    ChainPointer chain_;
    /// Runs the chain's next steps (see Threads above).
    StepTrampoline steps_;
};

} // namespace kestrevane
