/*
 * Carries a session opening from the first checks to the applied answer. openSession refuses an
 * attempt that cannot go ahead and hands the others to the network client; handleOpenAnswer
 * receives the result, spreads its settings over the entry object and the area services, and tells
 * the opener. No state is kept here: it lives in Kestrevane, NetworkService and the registered
 * services. The generation read together with the user links the two halves, so that an answer
 * which turns out to belong to an earlier identity goes no further.
 */
#include "KestrevaneSDK/network/SessionService.h"

#include <map>

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/Profiling.h"
#include "KestrevaneSDK/core/ReadingStatistics.h"
#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/network/FailureReports.h"
#include "KestrevaneSDK/network/FontAssetLoader.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/network/RequestTiming.h"
#include "KestrevaneSDK/network/SessionObject.h"
#include "KestrevaneSDK/network/StatisticsSink.h"
#include "KestrevaneSDK/network/StoryAssets.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

// For example, the entries {name: a, default_value: 1}, {name: a, default_value: 2} and {name: b}
// give a table with the single pair a -> 2.
std::map<std::string, std::string> placeholderTable(const std::vector<SessionObject::Placeholder>& entries) {
    std::map<std::string, std::string> table;
    for (const auto& entry : entries) {
        auto name = entry.find("name");
        auto value = entry.find("default_value");
        if (name == entry.end() || value == entry.end()) continue;
        table[name->second] = value->second;
    }
    return table;
}

} // namespace

void SessionService::getSession(std::function<void()> complete) {
    // The outcome is dropped here, because the host's callback takes no arguments: a refusal and a
    // success look the same to it.
    openSession([complete = std::move(complete)](bool, std::optional<std::string>) {
        if (complete) complete();
    });
}

void SessionService::openSession(SessionContinuation complete) {
    if (!ReachabilityService::shared().isOnline()) {
        FailureReports::networkFailure(noInternetMessage);
        if (complete) complete(false, "task");
        return;
    }
    auto& network = NetworkService::shared();
    // The user of this moment, and the generation that user belongs to, read as one.
    auto identity = network.currentIdentity();
    // Settings that are absent altogether pass this check; only settings that are present with an
    // empty user id are refused.
    if (!Kestrevane::shared().isDeviceIDEnabled.load()) {
        if (identity.settings && identity.settings->userID.empty()) {
            reportFailure(userIDRequiredMessage, FailureKind::networkFailure, NotificationNames::SessionFailure);
            if (complete) complete(false, "task");
            return;
        }
    }
    // The identity checked above is moved on rather than read again, so the user id that was
    // tested and the one the session is opened for cannot differ.
    network.sessionOpen(std::move(identity), startRequestTiming(TimingKind::apiSessionOpen), std::move(complete));
}

void SessionService::handleOpenAnswer(NetworkResult result, SessionIdentity openedFor,
                                      std::optional<std::string> profilingKey, SessionContinuation opener) {
    auto& network = NetworkService::shared();
    // Requests that joined the queue while this opening was in flight go on once its opener has
    // heard back (after the fonts, when those are registered first).
    SessionContinuation complete = [opener = std::move(opener)](bool success, std::optional<std::string> error) {
        if (opener) opener(success, std::move(error));
        // Posted rather than called in place, so on the main queue the next request starts only
        // after the current handler has returned. It is posted even when there is no opener to
        // tell.
        platform::MainQueue::shared().async([] { NetworkService::shared().performNext(); });
    };
    // Holds `complete` by reference, so it may be used only until this function returns.
    auto call = [&complete](bool success, std::optional<std::string> error) {
        if (complete) complete(success, std::move(error));
    };
    // An answer for settings that are no longer in force is not applied.
    if (openedFor.generation != network.identityGeneration()) {
        call(true, std::nullopt);
        return;
    }

    auto fail = [&](const std::string& text) {
        if (text != "settings") FailureReports::sessionFailure(openFailureMessage, "openSession(complete:)", 107);
        call(false, text);
        // A failure closes the timing too, after the opener has been told.
        completeRequestTiming(profilingKey, TimingKind::apiSessionOpen);
    };
    if (result.isFailure()) return fail(description(result.error()));

    // Decoded as a whole before anything is applied, so an answer that fails to decode changes no
    // setting.
    SessionObject answer;
    try {
        const Data& body = result.value();
        // The view borrows the bytes held by the `result` parameter, which lives until this
        // function returns, so the body need not be copied.
        answer = SessionObject::decode(parseJSON(std::string_view(reinterpret_cast<const char*>(body.data()), body.size())));
    } catch (const DecodingError& error) {
        return fail(error.what());
    }

    Kestrevane& entry = Kestrevane::shared();
    // Read once, so that the four statistics switches below agree even if the flag changes
    // meanwhile.
    const bool anonymous = entry.isAnonymous.load();
    auto statistics = AreaService<StatisticsSink>::get();
    AreaService<Profiling>::get()->setNeedProfiling(answer.allowProfiling);
    // With allowStatV1 on, allowStatV2 off and a user who is not anonymous, the reading, in-app
    // message and banner statistics are on and the event statistics are off.
    AreaService<ReadingStatistics>::get()->setAllowed(answer.allowStatV1 && !anonymous);
    statistics->setEventStatisticsAllowed(answer.allowStatV2 && !anonymous);
    statistics->setIAMStatisticsAllowed((answer.allowStatV1 || answer.allowStatV2) && !anonymous);
    statistics->setBannerStatisticsAllowed((answer.allowStatV1 || answer.allowStatV2) && !anonymous);
    entry.allowUGC = answer.allowUGC;
    entry.projectRatio = answer.ratio;
    // Checked again as it is stored: the user may have changed on another thread since the
    // check above. A session of another user is never kept; the next request opens one for
    // the user of then.
    if (!network.storeSession(answer.session, openedFor)) {
        call(true, std::nullopt);
        return;
    }
    // From here on the session is stored. Steps that depend on the session or its user belong
    // below this point, because a late change of user returns above it.
    AreaService<StoryAssets>::get()->replace(answer.cache);
    entry.setDefaultPlaceholders(placeholderTable(answer.placeholders));
    entry.setDefaultImagesPlaceholders(placeholderTable(answer.imagePlaceholders));

    // The statistics speak for the user the session was opened for.
    const auto& user = openedFor.settings;
    // An empty user id is passed on as an empty text; nullopt stands for having no settings at
    // all.
    std::optional<std::string> userID = user ? std::optional<std::string>(user->userID) : std::nullopt;
    statistics->startEventStatistics(userID, answer.session.id);
    statistics->startIAMStatistics(userID, answer.session.id);
    statistics->startBannerStatistics(userID, answer.session.id);

    if (answer.preloadGame) entry.preloadGames();

    if (entry.isNativeFontsEnable.load()) {
        // The loader is called even when this list stays empty, so on this path the opener hears
        // back only through the loader's callback.
        std::vector<StoryAsset> fonts;
        for (const auto& asset : answer.cache) {
            if (asset.type == "font-face") fonts.push_back(asset);
        }
        // Captures `complete` by value: the registration may end after this function has returned,
        // when `call` would refer to a local that is gone.
        AreaService<FontAssetLoader>::get()->registerFonts(std::move(fonts), [complete] {
            if (complete) complete(true, std::nullopt);
        });
    } else {
        call(true, std::nullopt);
    }
    // Does not wait for the fonts: the timing ends once registerFonts has returned, even if its
    // callback is still to come.
    completeRequestTiming(profilingKey, TimingKind::apiSessionOpen);
}

} // namespace kestrevane
