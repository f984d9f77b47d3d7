#pragma once
// The library's story requests: feeds, favorites, user stories, onboarding, single stories,
// story content, likes, favorites, removals and share content. Every operation checks the
// connection, asks the network client, decodes the answer into the story models, reports
// failures and calls back. Nothing is kept between calls; the only shared state written is
// the content cache's favorite previews (FavoritePreviews), each change as one locked step.
//
// Reports. A failure is told to the host three ways: the `failureEvent` callback of the entry
// object (always queued on the main queue), a notification through the default notification
// centre with no object and {"message": text} (posted at once, on the thread that handles
// the answer), and, for most operations, an error log record at level `network` naming the
// public operation ("getStoriesWith(feed:tags:favorite:complete:)" …). Without a connection
// (no reachability monitor, or it reports none) every operation reports "No internet
// connection" (event `networkFailure`, "NetworkFailure") and sends nothing.
//
// Completions. Every completion is called exactly once:
// - on the main queue, or at once on the calling thread when no service key is set (the
//   network client then fails synchronously with `serviceKey`) or, for `getCurrent`, when
//   offline;
// - offline, after the host's failure event, with failure `task` (removals: false; favorite
//   covers: an empty list);
// - failures carry the network client's error unchanged, or `task` for an answer that does
//   not decode or cannot be used, or `once` for an empty single-story answer.
// The order of notification, log record, failure event and completion in each case is
// stated beside each operation ("now" = during the call or the answer's handling; "next" =
// a later turn of the main queue, in the order listed).
//
// Request timings are taken by the network client around each request.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/SimpleStory.h"
#include "KestrevaneSDK/models/Story.h"

namespace kestrevane {

class StoryService {
public:
    StoryService() = delete;

    using FeedResult = Result<std::shared_ptr<FeedStories>, NetworkError>;
    using FeedCompletion = std::function<void(FeedResult)>;
    using PreviewsCompletion = std::function<void(Result<std::vector<SimpleStory>, NetworkError>)>;
    using StoriesCompletion = std::function<void(Result<std::vector<std::shared_ptr<Story>>, NetworkError>)>;
    using StoryResult = Result<std::shared_ptr<Story>, NetworkError>;
    using StoryCompletion = std::function<void(StoryResult)>;
    /// Share content: the answer's JSON object, or nothing when the answer is no JSON object.
    using ShareResult = Result<std::optional<nlohmann::json>, NetworkError>;
    using ShareCompletion = std::function<void(ShareResult)>;
    /// True only when the backend confirmed the removal.
    using RemovalCompletion = std::function<void(bool removed)>;

    static constexpr const char* offlineMessage = "No internet connection";

    // ---- story lists -----------------------------------------------------------------------
    /// The feed `feed` ("default" when empty) with `tags`, or with `favorite` the user's
    /// favorite stories (`feed` and `tags` unused). Success: the decoded feed with `feed` set
    /// to the argument as given and only the stories of at least one slide, in order; the
    /// favorites list is a new FeedStories holding only those stories.
    /// A favorites answer that decodes as previews replaces the favorite previews, also when
    /// it then fails to decode as stories.
    /// The answer is parsed and decoded off the main queue, on the client's queue of answers
    /// (or beside other answers, see `FeedReading`): the main queue gets only the result.
    /// Failures are told on the main queue (in the turn that handles them).
    /// Order: request failure / undecodable feed: "StoryFailure" + log now; event, completion
    /// next. Undecodable favorites: event + log now; "StoryFailure", completion next.
    /// Success: completion next.
    /// `reading` says how a caller with many loads under way wants their answers read (see
    /// `FeedReading`); by default each is read, in the order the answers came.
    struct FeedReading {
        /// Asked where the answer arrives (any thread) before it is decoded: false (the caller
        /// went, or a later load of its replaces this one) leaves the answer undecoded and
        /// unreported, and the completion gets `cancelled` next. A failed request is reported
        /// all the same.
        std::function<bool()> wanted;
        /// Answers are decoded beside one another (a few at a time, off the queue of answers),
        /// so that a large one does not hold up the others: completions then come in the order
        /// their decoding ends, which may not be the order the answers came, each queued on the
        /// main queue once the one before it ran, so that work queued meanwhile runs between
        /// them.
        bool inParallel = false;
    };
    static void getStoriesWith(const std::string& feed, const std::vector<std::string>& tags, bool favorite,
                               FeedCompletion complete, FeedReading reading);
    static void getStoriesWith(const std::string& feed, const std::vector<std::string>& tags, bool favorite,
                               FeedCompletion complete);
    /// The previews of the favorites cell. A failed request, an answer that is no list of
    /// previews, and offline complete with a failure (distinct from an empty list of
    /// favorites), with no report except offline (event and notification, no log record).
    /// The kept favorite previews are not touched. Completion next.
    static void getFavoriteItems(PreviewsCompletion complete);

    // ---- user stories and onboarding --------------------------------------------------------
    /// The user-story feed, filtered by `payload` (sent as "f") when given. Success: every
    /// story typed `storyUGC`, only those of at least one slide, in order. Order as the feed
    /// list, texts "UGC Stories list loading failure" / "Stories UGC list decoding failure".
    static void getUGCStoriesWith(const std::optional<nlohmann::ordered_json>& payload, StoriesCompletion complete);
    /// The onboarding feed `feed` ("onboarding" when empty), `limit` stories (0: no limit).
    /// Success: the feed exactly as decoded (no filtering, `feed` absent), completion now.
    /// Request failure: "StoryFailure" + log + completion now; event next. Undecodable:
    /// "StoryFailure" + log now; event, completion next. Offline: completion next.
    static void getOnboardings(const std::string& feed, std::int64_t limit, const std::vector<std::string>& tags,
                               FeedCompletion complete);

    // ---- single story -----------------------------------------------------------------------
    /// One story with its script, by id ("once" = 1 sent when `once`). Success: the story as
    /// decoded, completion now. Request failure: "StoryFailure" + log + completion now; event
    /// next. Empty body: log "Data is empty" + completion (`once`) now, no event or
    /// notification. Undecodable: "StoryFailure" + log now; event, completion next. Offline:
    /// no log record; completion next.
    static void getSingle(const std::string& id, bool once, StoryCompletion complete);

    // ---- story content ----------------------------------------------------------------------
    /// Fetches the content of `story` (a story or user story) and writes it into that same
    /// object: `layout`, `slides`, `script` and `tags`, and only when the answer is usable
    /// (layout present, at least one slide, non-empty script); otherwise the story is left
    /// as it was. Success carries `story` itself. Messages and banners have content of their
    /// own and are refused: failure `task`, nothing sent.
    /// Order: request failure: "CurrentStoryFailure" + log + completion now; event next.
    /// Unusable / undecodable / refused type: "CurrentStoryFailure" + completion now (no log);
    /// event next. Offline: completion + "NetworkFailure" + log now; event next.
    static void getCurrent(std::shared_ptr<Story> story, StoryCompletion complete);
    /// The answer handling of `getCurrent` (called by the network client).
    static void handleCurrentStoryResponse(const NetworkResult& result, const std::shared_ptr<Story>& story,
                                           const StoryCompletion& complete);

    // ---- likes, favorites, removals, sharing ------------------------------------------------
    // No log records. Failures: "CurrentStoryFailure" + completion now; event (`storyFailure`)
    // next. Local changes happen only on success.

    /// Sets the like value (1 like, -1 dislike, 0 neither). Success: `likes` = value,
    /// "storyUpdate" {"id", "like" (std::int64_t)}, the story recorded as opened, completion.
    static void like(std::int64_t value, std::shared_ptr<Story> story, StoryCompletion complete);
    /// Adds (true) or removes (false) the story from the favorites. Success: the preview is
    /// put in front (when absent) or removed, `favorite` = value, "storyUpdate" {"id"}, the
    /// story recorded as opened, "favoritesUpdate" (when added, the story as object and as
    /// {"story": std::shared_ptr<Story>}), completion.
    static void favorite(bool value, std::shared_ptr<Story> story, StoryCompletion complete);
    /// Removes one story from the favorites. Success: its preview removed, "storyUpdate"
    /// {"id", "unfavoriteID"}, the id recorded as opened, completion(true). Failure:
    /// completion(false).
    static void removeFromFavorite(const std::string& storyID, RemovalCompletion complete);
    /// Removes all favorites; no connection check. Success: the previews emptied, one
    /// "storyUpdate" {"id", "unfavoriteID"} per removed preview in list order,
    /// completion(true). Failure: completion(false). `timingKey`: a timing the caller started
    /// for this request, ended when the answer arrives (none: the request is timed here).
    static void removeAllFavorites(const std::optional<std::string>& timingKey, RemovalCompletion complete);
    /// The share content of a story. Success with the answer's JSON object, or with nothing
    /// when the body is no JSON object (not reported).
    static void share(const std::shared_ptr<Story>& story, ShareCompletion complete);

    /// The answer handlings of the operations above (called by the network client).
    static void handleLikeResponse(const NetworkResult& result, const std::shared_ptr<Story>& story,
                                   std::int64_t value, const StoryCompletion& complete);
    static void handleFavoriteResponse(const NetworkResult& result, const std::shared_ptr<Story>& story, bool value,
                                       const StoryCompletion& complete);
    static void handleUnfavoriteResponse(const NetworkResult& result, const std::string& storyID,
                                         const RemovalCompletion& complete);
    static void handleRemoveAllFavoritesResponse(const NetworkResult& result, const RemovalCompletion& complete);
    static void handleShareResponse(const NetworkResult& result, const ShareCompletion& complete);
};

} // namespace kestrevane
