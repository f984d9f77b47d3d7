// The demo host: an application that embeds the SDK through its public header only. The
// local HTTPS backend (a separate process) plays the host's server with fixture content.
//
//   kestrevane_demo [--verbose]
//
// Each numbered step says what a user of the host application would see; the pages (slides,
// messages, banners, the game) run in the web engine and play their side of the library's
// bridges with their own scripts, and the host waits for what the library reports. A picture
// of each screen goes to demo-home/screens/ beside the program (see Screens.h). With --verbose
// the SDK's request log follows, every request as a (redacted) curl command line.
#include <KestrevaneSDK/KestrevaneSDK.h>
#include <KestrevaneSDK/models/Editor.h>
#include <KestrevaneSDK/platform/web/ScriptMessage.h>

#include "DemoServer.h"
#include "Screens.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

using namespace kestrevane;
using demo::ConnectedMonitor;
using demo::Server;

namespace {

// Held by say() for the length of one line, so that lines from the SDK's logger and from the steps
// do not run into each other. It is a plain, non-recursive mutex: code that runs while it is held
// must not call say() again, or it would wait for itself.
std::mutex printMutex;

// The phone the host runs on: its screen, in points, and every window the host shows fills it.
constexpr double kScreenWidth = 390;
// The message step works out its expected frames from these two numbers. The bottom sheet is the
// width over 0.75 high, 390 / 0.75 = 520, so it must start at y = 844 - 520 = 324; the pop-up is
// 390 - 32 = 358 wide and centred on y = 422.
constexpr double kScreenHeight = 844;
// Goes to the platform's screen as it is and to GDK_SCALE as an int. A fraction would be cut off
// there (2.5 would become "2"), and the two would then disagree, so this has to stay a whole
// number.
constexpr double kScreenScale = 2;

// Gives a new window on each call, so a step starts with a view tree of its own and the step's
// local pointer holds it. The window's origin is (0, 0), which makes window coordinates and screen
// coordinates the same when a step checks a frame.
std::shared_ptr<platform::Window> screenWindow() {
    return platform::Window::create(platform::Rect(0, 0, kScreenWidth, kScreenHeight));
}

// The pictures of the screens, and whether every one was drawn.
ScreenAlbum* album = nullptr;
// Goes from true to false and is not set back. A picture that fails does not stop the step that
// asked for it; main reads this flag after the last step and turns a success into a failure then.
bool picturesDrawn = true;

// Prints one line and flushes it at once, so what was said is visible even when standard output is
// a pipe or the process ends early. The text goes through "%s", so a percent sign in a URL or a
// JSON body is printed as it stands.
void say(const std::string& text) {
    std::lock_guard lock(printMutex);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// What failed and, when a request did, what the server answered or the transport met.
std::string failureText(const std::string& what, const NetworkError& error) {
    // With a cause the result reads "what: cause"; without one it is `what` alone, so callers can
    // put it in brackets without asking which of the two they got.
    const auto cause = error.cause();
    return cause ? what + ": " + *cause : what;
}

// The host's logger: errors always, the request log only when asked for. It keeps the
// requests it sees, so the host can tell what was sent.
class DemoLogger : public KSVLoggerProtocol {
public:
    explicit DemoLogger(bool verbose) : verbose_(verbose) {}
    // Asks for all levels whether or not the demo is verbose. The steps find out through
    // requests() what was sent, so the request lines must reach log() even when they are not
    // printed; what gets printed is decided in log().
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    // Does nothing on purpose of the rule above: the answer of level() is fixed, so a caller that
    // sets another level cannot cut off the request lines the steps count.
    void setLevel(std::vector<KSVLogLevel>) override {}
    // An object may carry an error, a request, both or neither. An error is printed at once;
    // without a request line the method ends there. A request is stored whatever `verbose_` says.
    // The calls to say() come before `mutex_` is taken, so this method does not hold the two locks
    // together.
    void log(const KSVLogObject& object) override {
        if (object.error) say("    [sdk error] " + *object.error);
        if (!object.cURL) return;
        if (verbose_) say("    [request] " + *object.cURL);
        std::lock_guard lock(mutex_);
        requests_.push_back(*object.cURL);
    }
    // The logged requests whose command line holds `text`.
    std::vector<std::string> requests(const std::string& text) const {
        // Copies the matches out under the lock, so the caller can walk them while log() goes on
        // adding to the list. They keep the order of arrival: the sign-out step takes the first,
        // and the game step compares how many there were before and after.
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const auto& request : requests_) {
            if (request.find(text) != std::string::npos) found.push_back(request);
        }
        return found;
    }

private:
    bool verbose_;
    // Mutable so that the const requests() can lock it too. It guards `requests_` alone; printing
    // has its own mutex.
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The body a logged request carried (its "--data-raw '…'" part), or "".
std::string loggedBody(const std::string& request) {
    // The option text is 12 characters long, so the body begins 12 after its start. For a line
    // holding --data-raw '{"a":1}' followed by a space and a backslash, the result is {"a":1}.
    // When that ending is not found, the rest of the line is returned.
    const std::string option = "--data-raw '";
    const auto start = request.find(option);
    if (start == std::string::npos) return "";
    const auto from = start + option.size();
    const auto end = request.find("' \\", from);
    return request.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Pumps the SDK's main queue, as the host's run loop does, until `done` or 15 s passed.
bool runUntil(const std::function<bool()>& done) {
    // The steps' callbacks run inside this call, which is why a lambda can write to a step's local
    // variables while the step waits here. The limit counts from the start of each call, so a step
    // with several waits may take several times 15 s. The result tells whether `done` came true.
    return platform::MainQueue::shared().waitPumping(done, 15);
}

// A picture of the whole window as the user sees it now.
void picture(const std::shared_ptr<platform::Window>& window, const std::string& what, const std::string& caption) {
    // Without an album nothing is drawn, and that does not count as a failed picture. A picture
    // pumps the main queue while the engine takes its snapshots, so callbacks can run during this
    // call: values read before it may be out of date after it.
    if (album && !album->window(window, what, caption)) picturesDrawn = false;
}

// A picture of one page as its engine draws it.
void pagePicture(const std::shared_ptr<platform::WebView>& page, const std::string& what, const std::string& caption) {
    if (album && !album->page(page, what, caption)) picturesDrawn = false;
}

// The first web view in `view`'s tree whose page file's name starts with `prefix`.
std::shared_ptr<platform::WebView> webViewShowing(const std::shared_ptr<platform::View>& view, const std::string& prefix) {
    // Accepts null so that callers can pass the view of a controller that may not be there. The
    // search goes depth first in subview order and also looks below a web view that does not
    // match.
    if (!view) return nullptr;
    if (auto web = std::dynamic_pointer_cast<platform::WebView>(view)) {
        // A web view may have no URL yet; it is then passed over and the search goes on. That is
        // why callers put this function inside a wait and search again on each pass.
        const auto url = web->url();
        // rfind with position 0 tests the beginning of the name alone: "bn_501_" matches
        // "bn_501_3.html" but not "x_bn_501_3.html". The underscore at the end of the prefix keeps
        // 501 from matching 5012.
        if (url && url->lastPathComponent().rfind(prefix, 0) == 0) return web;
    }
    for (const auto& child : view->subviews())
        if (auto found = webViewShowing(child, prefix)) return found;
    return nullptr;
}

// A notification's user info as the host prints it: keys in order, texts quoted.
std::string describeInfo(const platform::UserInfo& info) {
    // Tries one type after another until one fits the value held, and calls itself for a nested
    // user info. For example, a "source" key that holds the text home is printed as {source:
    // "home"}, and an empty info as {}.
    std::string text;
    for (const auto& [key, value] : info) {
        // The starting text is the C++ name of the held type in brackets. It stays when none of
        // the branches below knows the type, so an unexpected payload still shows up in the output
        // with its key.
        std::string shown = "(" + std::string(value.type().name()) + ")";
        if (auto t = platform::userInfoValue<std::string>(info, key)) shown = "\"" + *t + "\"";
        else if (auto i = platform::userInfoValue<int>(info, key)) shown = std::to_string(*i);
        else if (auto l = platform::userInfoValue<long>(info, key)) shown = std::to_string(*l);
        else if (auto ll = platform::userInfoValue<long long>(info, key)) shown = std::to_string(*ll);
        else if (auto b = platform::userInfoValue<bool>(info, key)) shown = *b ? "true" : "false";
        else if (auto list = platform::userInfoValue<std::vector<std::string>>(info, key)) {
            // `shown` still holds the type name here, and the loop uses "is it empty" to decide
            // about the comma, so it has to be cleared first. The items a and b give ["a", "b"];
            // an empty list gives [].
            shown.clear();
            for (const auto& item : *list) shown += (shown.empty() ? "" : ", ") + ("\"" + item + "\"");
            shown = "[" + shown + "]";
        }
        else if (auto d = platform::userInfoValue<double>(info, key)) shown = std::to_string(*d);
        else if (auto nested = platform::userInfoValue<platform::UserInfo>(info, key)) shown = describeInfo(*nested);
        else if (auto json = platform::userInfoValue<nlohmann::json>(info, key)) shown = json->dump();
        text += (text.empty() ? "" : ", ") + key + ": " + shown;
    }
    return "{" + text + "}";
}

// The host places a carousel for the preloaded place 7 in its window; the centred banner's page
// plays; the host pages the carousel, hides and shows it, and refreshes it, printing what the
// SDK reports.
bool bannerCarouselStep() {
    // The step waits for the first load, then for the page's own report, then scrolls, hides and
    // refreshes. It relies on the preload before it: place 7 has to hold banner 501, whose shown
    // mark and page file are looked for by that number.
    say("\n   The host places a banner carousel for place 7 in its screen.");
    auto window = screenWindow();
    auto home = std::make_shared<platform::ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    Kestrevane& sdk = Kestrevane::shared();
    std::vector<std::string> events;
    // Notes two kinds of event and lets the others pass. It is set before the carousel is created,
    // so an event sent during the first load is not missed; the wait below needs at least one.
    sdk.ksvBannerEvent = [&events](const KSVEvent::KSVBanner& event) {
        if (std::holds_alternative<KSVEvent::KSVBanner::BannersLoaded>(event.value)) events.push_back("bannersLoaded");
        if (auto show = std::get_if<KSVEvent::KSVBanner::Show>(&event.value))
            events.push_back("show(" + show->bannerData.id.value_or("?") + ")");
    };
    // The frame puts the carousel 100 pt below the top at the window's full width. The place is
    // named by the same text "7" that the preload used.
    auto carousel = KSVBannersView::create("7", KSVBannersAppearance{true, 16, 8, 16}, platform::Rect(0, 100, kScreenWidth, 300));
    int updates = 0;
    // Counts reports as well as printing them, because the waits compare `updates` with exact
    // numbers: 1 after create() and 2 after refresh(). The callback is set before create() so that
    // the first report is counted.
    carousel->bannersDidUpdated = [&updates](bool isContent, int count, double height) {
        ++updates;
        say("   bannersDidUpdated: content " + std::string(isContent ? "yes" : "no") + ", " + std::to_string(count) +
            " banners, height " + std::to_string(static_cast<int>(height)));
    };
    std::vector<int> scrolled;
    carousel->setBannersDidScroll([&scrolled](int index) { scrolled.push_back(index); });
    home->view()->addSubview(carousel);
    // Lays the view out before create(), so the carousel has its size by the time it loads its
    // banners.
    carousel->layoutIfNeeded();
    carousel->create();
    // Both conditions are needed because the update callback and the banner event are separate
    // calls and the code does not rely on their order.
    if (!runUntil([&] { return updates == 1 && !events.empty(); })) {
        say("   The carousel reported nothing.");
        return false;
    }
    // The centred banner's page shows its slide and plays it: the SDK counts the banner shown.
    if (!runUntil([] { return LocalDataManager::shared().hasShownBanner("501"); })) {
        say("   The page of banner 501 did not play.");
        return false;
    }
    say("   The page of banner 501 plays its slide.");
    picture(window, "banner-carousel", "Banner place 7 as a carousel in the host's screen: banner 501's page plays, banner 502 peeks in beside it.");
    pagePicture(webViewShowing(carousel, "bn_501_"), "banner-page", "Banner 501's page on its own, as the web engine draws it.");
    // The condition is false on every pass, so the wait runs to its full time. It gives scrolling
    // and the pages time to go on when there is no single event to wait for.
    auto pump = [](double seconds) {
        platform::MainQueue::shared().waitPumping([] { return false; }, seconds);
    };
    pump(0.5);
    // Goes one banner on and then back to index 0. Each call is followed by a pause, so the scroll
    // callback has time to report before the indexes are printed. They are printed as reported,
    // counted from 0, unlike the slide numbers elsewhere, which have 1 added.
    carousel->showNext();
    pump(0.6);
    carousel->showBannerWith(0);
    pump(0.3);
    std::string indexes;
    for (int index : scrolled) indexes += (indexes.empty() ? "" : ", ") + std::to_string(index);
    say("   bannersDidScroll: " + indexes);
    std::string shown;
    for (const auto& event : events) shown += (shown.empty() ? "" : ", ") + event;
    say("   Banner events: " + shown);
    say("   The host hides the carousel, pauses it, shows it and resumes it.");
    // Nothing is checked between these four calls. That the carousel still works after them shows
    // in the refresh below, which has to bring a second report.
    carousel->setHidden(true);
    carousel->pause();
    pump(0.6);
    carousel->setHidden(false);
    carousel->resume();
    pump(0.6);
    say("   The host refreshes the carousel from the server.");
    carousel->refresh();
    if (!runUntil([&] { return updates == 2; })) {
        say("   The refresh reported nothing.");
        return false;
    }
    sdk.ksvBannerEvent = [](const KSVEvent::KSVBanner&) {};
    // Success asks for at least one reported scroll position; which indexes came is printed for
    // the reader but does not decide.
    return !scrolled.empty();
}


// The host's home screen presents the reader over itself on the feed's second story; the host
// prints what the user sees: the page shown, its slides, and what the reader reports when it
// closes.
bool readerStep(const std::vector<std::shared_ptr<Story>>& stories) {
    // The step opens index 1 and swipes to index 2, so it needs three stories. main relies on this
    // check as well: it reads entries 1 and 2 of the same list right after this step has
    // succeeded.
    if (stories.size() < 3) {
        say("   The feed has too few stories for the reader.");
        return false;
    }
    auto window = screenWindow();
    auto home = std::make_shared<platform::ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();

    Kestrevane& sdk = Kestrevane::shared();
    std::vector<std::string> closes;
    int slidesStarted = 0;
    // Keeps a count of started slides and a line for each closed story. The count tells the step
    // that the page's script is running; the lines are printed after the reader has closed, and
    // the last wait needs at least one.
    sdk.storiesEvent = [&closes, &slidesStarted](const KSVEvent::Story& event) {
        if (std::holds_alternative<KSVEvent::Story::ShowSlide>(event.value)) ++slidesStarted;
        if (const auto* close = std::get_if<KSVEvent::Story::CloseStory>(&event.value)) {
            const auto& slide = close->slideData;
            // Both the story data and its id may be absent, so they are tested in that order
            // before the id is read; "?" stands in when one is missing. The slide index below
            // counts from 0 and is printed with 1 added.
            const std::string id = slide.storyData && slide.storyData->id ? *slide.storyData->id : "?";
            closes.push_back("closeStory(story " + id + ", slide " +
                             std::to_string(slide.index + 1) + ", action " + rawValue(close->action) + ")");
        }
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    // The event handler above and this notification tell of the same kind of moment through two
    // channels. The payload is printed for comparison and the step does not wait for it.
    platform::ObserverToken closing(center, center.addObserver("CloseStory", [](const platform::Notification& n) {
        say("   \"CloseStory\" payload: " + describeInfo(n.userInfo));
    }));

    // The reader gets its stories, feed name and delegate before show(), which looks up the story
    // to open by its server id. The wait for index 1 that follows checks that the id led to the
    // right page.
    auto reader = Reader::create();
    reader->stories = stories;
    reader->setFeed("default");
    // The entry object owns it, so the host hears of it through its reader callbacks.
    reader->setDelegate(sdk.shared_from_this());
    bool closed = false;
    // Set before show(), so that a reader that closes early is noticed too. The flag is one of the
    // three signs the last wait looks for.
    sdk.storyReaderDidClose = [&closed](const StoriesType&) { closed = true; };
    const auto second = stories[1]->serverID();
    reader->show(home, second, StorySource::list, std::nullopt);
    auto pageShown = [&](std::size_t index) {
        // storyIndex() is an optional. Comparing an empty one with a number gives false, so the
        // wait also covers the time before the reader has settled on a page. The index is cast
        // because the optional holds a signed 64-bit number.
        return runUntil([&] { return reader->storyIndex() == static_cast<std::int64_t>(index); });
    };
    auto describePage = [&](const std::string& how) {
        // Reads the optional index without a test, so it may be called only after pageShown() has
        // returned true. The index counts from 0: index 1 of three stories is printed as "page 2
        // of 3".
        const auto& shown = (*reader->stories)[std::size_t(*reader->storyIndex())];
        say("   " + how + " page " + std::to_string(*reader->storyIndex() + 1) + " of " +
            std::to_string(reader->stories->size()) + ": \"" + shown->title + "\" (story " + shown->serverID() +
            ", " + std::to_string(shown->cardsCount()) + " slides)");
    };
    if (!pageShown(1)) {
        say("   The reader did not show the second story.");
        return false;
    }
    describePage("The reader shows");
    // An index alone shows that the pager is in place; a started slide shows that the page loaded
    // and its script ran. The picture is taken after both.
    if (!runUntil([&] { return slidesStarted > 0; })) {
        say("   The story's first slide did not start: its page reported nothing.");
        return false;
    }
    say("   Its page reports its first slide started.");
    picture(window, "reader", "The reader over the home screen on the feed's second story: its slide page with the timeline and the close button.");
    // The user stays on the story for a moment.
    platform::MainQueue::shared().runFor(0.5);

    // A swipe to the left: the pager settles on the next story.
    const double width = reader->view()->bounds().width();
    // Pages lie side by side, each as wide as the reader, so index 2 begins at twice the width:
    // 780 for a reader that fills the 390 pt screen. Setting the offset takes the place of a
    // finger's swipe.
    reader->scrollView()->setContentOffset({width * 2, 0}, true);
    if (!pageShown(2)) {
        say("   The swipe did not reach the next story.");
        return false;
    }
    describePage("After the swipe the reader shows");

    // The last slide of the last story ends: the page asks for the next story, and there is none.
    reader->moveToStory(true);
    // Closing shows in three places: the callback, the home controller with nothing presented, and
    // the closeStory event. The wait asks for all three and does not depend on their order. It
    // also rests on index 2 being the last story of the list.
    if (!runUntil([&] { return closed && !home->presentedViewController() && !closes.empty(); })) {
        say("   The reader did not close.");
        return false;
    }
    for (const auto& close : closes) say("   The host heard " + close + ".");
    say("   The reader is closed; the home screen is on top again.");
    sdk.storyReaderDidClose = nullptr;
    sdk.storiesEvent = [](const KSVEvent::Story&) {};
    return true;
}


// The part of a file path below the SDK's cache folder, as the host prints it.
std::string cachedName(const std::string& path) {
    // For ".../caches/Kestrevane/a/b.png" the match is the slash before the folder's name, and one
    // character further gives "Kestrevane/a/b.png". This keeps the output the same wherever the
    // demo is installed. A path without that folder is printed whole.
    const auto at = path.find("/Kestrevane/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The web view of the reader's page of `storyID`: the page loads a file named after the story.
std::shared_ptr<platform::WebView> pageWebView(const std::shared_ptr<platform::View>& view, const std::string& storyID) {
    // Null is accepted, since callers pass the view of a controller that may not be presented yet.
    if (!view) return nullptr;
    if (auto web = std::dynamic_pointer_cast<platform::WebView>(view)) {
        const auto url = web->url();
        // Unlike webViewShowing() this looks for the id anywhere in the file name, so "1005_" is
        // found whatever stands before it. It tells pages apart only as long as no id on screen
        // ends with another id: "5_" would also be found in "15_".
        if (url && url->lastPathComponent().find(storyID + "_") != std::string::npos) return web;
    }
    for (const auto& child : view->subviews())
        if (auto found = pageWebView(child, storyID)) return found;
    return nullptr;
}

// A screen of the host with its own covers: a headless story list and a stack feed tile. The
// user taps the second cover; the reader opens on that story and its page goes through its
// slides (the page reports each slide ready and started, and the user's tap to the next one).
bool headlessListStep() {
    auto window = screenWindow();
    auto home = std::make_shared<platform::ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    Kestrevane& sdk = Kestrevane::shared();

    // No view belongs to this list: the host receives the cells as data, tells the list which are
    // visible and which was tapped, and hears of changes through the three callbacks. They are set
    // before getStoriesList() so that the first answer is heard.
    StoryListAPI list("default", false);
    std::optional<StoryListAPI::Cells> cells;
    list.storyListUpdate = [&](const StoryListAPI::Cells& loaded, const std::optional<StoryListAPI::Favorites>& favorites,
                               const std::string& feed) {
        // Keeps a copy for the rest of the step, since `loaded` is a parameter of this call. The
        // optional it goes into tells an answer that has not come from one that holds no covers.
        cells = loaded;
        say("   The list \"" + feed + "\" arrived with " + std::to_string(loaded.size()) + " covers" +
            (favorites ? " and " + std::to_string(favorites->size()) + " favorite(s) for its favorites cell:" : ":"));
    };
    int coverUpdates = 0;
    // One call may report several things about a cell, so the text is put together from those that
    // are there, with a comma only between parts. A story opened later in the step also comes
    // through here and raises the counter.
    list.storyUpdate = [&](const StoryListAPI::Cell& cell) {
        std::string what = cell->opened ? "opened" : "";
        if (!cell->coverVideoPath.empty()) what += (what.empty() ? "" : ", ") + ("video " + cachedName(cell->coverVideoPath));
        if (!cell->coverImagePath.empty()) what += (what.empty() ? "" : ", ") + ("image " + cachedName(cell->coverImagePath));
        say("   [cell] story " + cell->storyID + ": " + what);
        ++coverUpdates;
    };
    list.scrollUpdate = [](int index) { say("   [list] the reader shows the cover at index " + std::to_string(index)); };
    list.getStoriesList();
    // The size is read only when the wait succeeded, because || stops at the first true condition.
    // Two covers are the least the step can use: the user taps the second.
    if (!runUntil([&] { return cells.has_value(); }) || cells->size() < 2) {
        say("   The list did not load.");
        return false;
    }
    // Filled in the order of the cells, so ids[1] and (*cells)[1] speak of the same story. The tap
    // uses the first and the expected number of slides comes from the second.
    std::vector<std::string> ids;
    for (const auto& cell : *cells) {
        const int slides = cell->storyData.slidesCount;
        say("   - \"" + cell->title + "\" (story " + cell->storyID + ", " + std::to_string(slides) +
            (slides == 1 ? " slide, " : " slides, ") + (cell->opened ? "opened" : "new") + ", colours " + cell->backgroundColor + " / " +
            cell->titleColor + ")");
        ids.push_back(cell->storyID);
    }

    say("   The covers are on screen; the host reports them visible and the SDK fetches their files:");
    // The covers' files are asked for by this call, so the update callback has to be in place
    // before it. The ids go in as one list, as they would for a screen that shows all its covers
    // at once.
    list.setVisibleWith(ids);
    // One report per cover file: the feed's stories have four.
    if (!runUntil([&] { return coverUpdates >= 4; })) {
        say("   The cover files did not arrive.");
        return false;
    }

    std::optional<StackFeedObject> tile;
    // Called when the tile changes after the first load. The line is printed before the value is
    // moved into `tile`, since the texts of a moved-from object can no longer be relied on. An
    // empty argument clears the tile.
    sdk.stackFeedUpdate = [&](std::optional<StackFeedObject> moved) {
        if (moved) say("   [stack] the tile moves on to \"" + (moved->cover ? moved->cover->title : std::string()) +
                       "\" (story " + moved->topStory.id + ")");
        tile = std::move(moved);
    };
    // Three layers with three meanings: the outer optional says whether an answer came, the Result
    // whether it succeeded, and the inner optional whether the feed has a story to show. The
    // condition below tests them in this order, as each may be read only after the one outside it.
    std::optional<Result<std::optional<StackFeedObject>, KSVError>> stack;
    sdk.getStackFeed(std::string("stack"), [&](Result<std::optional<StackFeedObject>, KSVError> result) { stack = result; });
    if (!runUntil([&] { return stack.has_value(); }) || stack->isFailure() || !stack->value()) {
        say("   The stack feed did not load.");
        return false;
    }
    // A reference into `stack`, so it keeps showing the first tile while the callback writes later
    // ones to `tile`. The last line of the step compares the two.
    const auto& top = *stack->value();
    say("   The stack feed tile shows \"" + (top.cover ? top.cover->title : std::string()) + "\" (story " +
        top.topStory.id + ") on top.");

    say("   The user taps the second cover:");
    int slidesShown = 0;
    // Set before the tap, so that the first slide's event is counted. The loop further down
    // compares this count with the number of slides the cell promised.
    sdk.storiesEvent = [&](const KSVEvent::Story& event) {
        if (const auto* slide = std::get_if<KSVEvent::Story::ShowSlide>(&event.value)) {
            const auto& data = slide->slideData;
            say("   [event] showSlide: story " + (data.storyData && data.storyData->id ? *data.storyData->id : "?") +
                ", slide " + std::to_string(data.index + 1));
            ++slidesShown;
        }
    };
    bool closed = false;
    sdk.storyReaderDidClose = [&closed](const StoriesType&) { closed = true; };
    const std::string chosen = ids[1];
    // Takes the place of a tap on the host's own cover: the list is told the story's id, not a
    // position.
    list.selectStoryCellWith(chosen);
    std::shared_ptr<platform::WebView> page;
    // Searches again on each pass, because the reader and its page come some time after the tap,
    // and leaves the result in `page`. It also waits for `tile`: opening a story has to move the
    // stack feed on, and the result of the step needs that update.
    const bool opened = runUntil([&] {
        page = pageWebView(home->presentedViewController() ? home->presentedViewController()->view() : nullptr, chosen);
        return page && page->url().has_value() && tile.has_value();
    });
    if (!opened) {
        say("   The reader did not show the story.");
        return false;
    }
    say("   The reader is open on story " + chosen + "; the user taps through its slides.");
    const int slides = (*cells)[1]->storyData.slidesCount;
    // Waits for one more started slide per turn, so a story of three slides needs counts of 1, 2
    // and 3, and a page that stops is reported with the slide it stopped at. Each turn has a time
    // limit of its own. The count goes up from the events alone; nothing is tapped here.
    for (int slide = 0; slide < slides; ++slide) {
        if (!runUntil([&] { return slidesShown > slide; })) {
            say("   Slide " + std::to_string(slide + 1) + " of the story did not start: its page reported nothing.");
            return false;
        }
    }
    picture(window, "reader-last-slide", "Signed out: the reader opened from the host's own cover, on the story's last slide.");
    // The continuation is empty because the wait below watches the closed flag and the home
    // controller instead.
    sdk.closeReader([] {});
    if (!runUntil([&] { return closed && !home->presentedViewController(); })) {
        say("   The reader did not close.");
        return false;
    }
    say("   The user closes the reader; the home screen is on top again.");
    sdk.storiesEvent = [](const KSVEvent::Story&) {};
    sdk.storyReaderDidClose = nullptr;
    sdk.stackFeedUpdate = nullptr;
    // The count must be equal, not just large enough: a slide that started twice fails the step.
    // The tile must have come and show another story than the one that was on top at first.
    return slidesShown == slides && tile && tile->topStory.id != top.topStory.id;
}

// The home screen shows the feed as a story list; the user taps the first cover, a story not
// opened yet, the reader grows out of it, and when the reader closes the cover shows as opened.
bool storyListStep() {
    Kestrevane& sdk = Kestrevane::shared();
    auto window = screenWindow();
    auto home = std::make_shared<platform::ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    // The presentation style belongs to the shared SDK object and would carry over to the reader
    // steps that follow, so the old value is kept and put back by finish(). The zoom style is what
    // gives the transition below a starting frame to print.
    const auto previousStyle = sdk.presentationStyle;
    sdk.presentationStyle = PresentationStyle::zoom;
    auto list = StoryView::make(platform::Rect(0, 120, kScreenWidth, 140), "default", false);
    home->view()->addSubview(list);
    list->setTarget(home);
    std::optional<bool> loaded;
    // Empty means no report yet, false a report without stories and true a report with some. The
    // wait ends on either report, and the test after it tells them apart.
    list->storiesDidUpdated = [&loaded](bool any, const StoriesType&) { loaded = any; };
    // Each way out of the step after this point goes through here, which is why even the failures
    // return finish(false). A new return has to do the same to put the style back.
    auto finish = [&](bool ok) {
        sdk.presentationStyle = previousStyle;
        return ok;
    };
    list->create();
    if (!runUntil([&] { return loaded.has_value(); }) || !*loaded) {
        say("   The story list stayed empty.");
        return finish(false);
    }
    // The report says that the stories are known, not that their cells exist. The short run and
    // the layout pass let the collection view make them, so that the sizes and the picture below
    // show the finished list.
    platform::MainQueue::shared().runFor(0.4);
    window->layoutIfNeeded();
    // Used before and after reading, so the two printouts can be compared line by line.
    auto describeCovers = [&] {
        for (std::size_t i = 0; i < list->content.size(); ++i) {
            const auto& story = *list->content[i];
            // Section 0, item i. The answer is null for an item that has no cell at the moment,
            // for instance one beyond the window's edge; its size is then printed as "off screen".
            auto cell = list->collectionView->cellForItem({0, static_cast<int>(i)});
            const std::string size = cell ? std::to_string(int(cell->frame().width())) + " x " +
                                                std::to_string(int(cell->frame().height())) + " pt"
                                          : "off screen";
            const bool opened = story.opened;
            say("   cover " + std::to_string(i + 1) + ": \"" + story.title + "\", " + size + ", " +
                (opened ? "opened (no border)" : "new (1 pt border)"));
        }
    };
    describeCovers();
    picture(window, "story-list", "The home screen's story list: each story's cover with its title; new stories have a border.");
    // The step proves that reading marks a cover as opened. With a first story that was opened
    // before, the check at the end would pass without proving anything, so this counts as a
    // failure.
    if (list->content.empty() || list->content[0]->opened) {
        say("   The list's first cover is not a new story.");
        return finish(false);
    }
    // Keeps the pointer to this story, not its position, so that the end of the step can look at
    // the `opened` flag of the very story that was tapped.
    const auto tapped = list->content[0];
    say("   The user taps cover 1 (\"" + tapped->title + "\", story " + tapped->serverID() + ").");
    list->collectionView->simulateTap({0, 0});
    // The first test asks for the reader as soon as the tap returns, so the list has to make it
    // within the tap. The wait then covers the transition, and tests the pointer again on each
    // pass because the list may drop its reader.
    if (!list->reader || !runUntil([&] { return list->reader && list->reader->didAppear; })) {
        say("   The reader did not open from the cover.");
        return finish(false);
    }
    // The frame is the cover's place the zoom starts from. It is printed when there is one, and
    // the step goes on without it otherwise.
    if (auto zoom = list->collectionDelegate->transitionDelegate; zoom && zoom->frame) {
        say("   The reader grew out of the cover at (" + std::to_string(int(zoom->frame->minX())) + ", " +
            std::to_string(int(zoom->frame->minY())) + ") in the list.");
    }
    platform::MainQueue::shared().runFor(1.0);
    // A reference into the reader's own list of stories. The list lets go of its reader on
    // closing, so whatever is needed from `shown` has to be read before closeWithButton().
    const auto& shown = (*list->reader->stories)[std::size_t(list->reader->storyIndex().value_or(0))];
    say("   The reader shows \"" + shown->title + "\" (story " + shown->serverID() + ", " +
        std::to_string(shown->cardsCount()) + " slides).");
    // Worked out now and kept as a bool for the final result, since `shown` cannot be used after
    // the reader is gone.
    const bool rightStory = shown->serverID() == tapped->serverID();
    if (!rightStory) say("   That is not the story whose cover was tapped.");
    list->reader->closeWithButton("click");
    // Waits until nothing is presented and the list has dropped its reader. Both belong to the end
    // of the closing, and the covers are looked at again only after that.
    if (!runUntil([&] { return !home->presentedViewController() && !list->reader; })) {
        say("   The reader did not close.");
        return finish(false);
    }
    platform::MainQueue::shared().runFor(0.4);
    window->layoutIfNeeded();
    say("   The reader closed; the list now shows:");
    describeCovers();
    picture(window, "story-list-opened", "The story list after the reader closed: the cover of the story read shows as opened.");
    // Read from the story kept before the tap. Together with `rightStory` it decides the step: the
    // story that was tapped must be the one that was shown and now count as opened.
    const bool nowOpened = tapped->opened;
    if (!nowOpened) say("   The cover of the story read does not show as opened.");
    return finish(rightStory && nowOpened);
}
// ---- video covers --------------------------------------------------------------------------------

// The cover video layers in the tree of `layer`, in drawing order.
void coverVideoLayers(const std::shared_ptr<platform::Layer>& layer, std::vector<std::shared_ptr<KSVVideoPlayerLayer>>& found) {
    // Adds the layer itself before those below it, which gives the drawing order. It appends to
    // `found` and does not empty it, so a caller that searches more than once has to clear the
    // list first. `layer` must not be null.
    if (auto video = std::dynamic_pointer_cast<KSVVideoPlayerLayer>(layer)) found.push_back(video);
    for (const auto& sublayer : layer->sublayers()) coverVideoLayers(sublayer, found);
}

// The home screen shows the feed "covers", whose covers are short films: the list fetches each
// cover's film and plays it in its cell. The host waits until every cover shows its picture,
// looks again a little later to see them move, and draws the screen with the frames playing.
bool videoCoversStep() {
    // The frame is a little higher than in the story list step, and the feed is another one;
    // otherwise the list is set up the same way, with the report callback in place before
    // create().
    auto window = screenWindow();
    auto home = std::make_shared<platform::ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    auto list = StoryView::make(platform::Rect(0, 120, kScreenWidth, 160), "covers", false);
    home->view()->addSubview(list);
    list->setTarget(home);
    std::optional<bool> loaded;
    list->storiesDidUpdated = [&loaded](bool any, const StoriesType&) { loaded = any; };
    list->create();
    if (!runUntil([&] { return loaded.has_value(); }) || !*loaded) {
        say("   The list of video covers stayed empty.");
        return false;
    }
    std::vector<std::shared_ptr<KSVVideoPlayerLayer>> layers;
    // Each pass lays out the window and collects the layers anew, since cells and their video
    // layers come late. Without clear() the same layers would pile up: two layers found twice
    // would count as four and satisfy a list of three covers.
    const bool playing = runUntil([&] {
        window->layoutIfNeeded();
        layers.clear();
        coverVideoLayers(list->layer(), layers);
        // Has to come before the test of the frames: all_of is true for an empty list, so without
        // this line the wait would end before the first layer exists.
        if (layers.size() < list->content.size()) return false;
        return std::all_of(layers.begin(), layers.end(), [](const auto& layer) { return layer->displayedFrame().has_value(); });
    });
    if (!playing) {
        say("   The covers' films did not start (" + std::to_string(layers.size()) + " of " +
            std::to_string(list->content.size()) + " covers play).");
        return false;
    }
    std::vector<std::uint64_t> first;
    // Remembers where each film stands at the first look. Each layer has a frame here, because the
    // wait ended on that and the main queue has not run since.
    for (const auto& layer : layers) first.push_back(layer->displayedFrame()->index);
    platform::MainQueue::shared().runFor(1.2);
    bool moved = true;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // A layer may have no frame at this one moment, which is printed and not held against it:
        // `moved` keeps its value and the loop goes on to the next cover.
        const auto& frame = layers[i]->displayedFrame();
        // Matches films to titles by position, as the layers were collected in drawing order. A
        // layer beyond the list's stories gets "?" in place of a title.
        const std::string title = i < list->content.size() ? list->content[i]->title : std::string("?");
        if (!frame) {
            say("   cover " + std::to_string(i + 1) + " (\"" + title + "\"): between two frames");
            continue;
        }
        const auto& picture = frame->picture;
        // to_string writes six decimals and the first four characters are kept: 1.234567 becomes
        // "1.23" and 12.345678 becomes "12.3". The picture may be absent although the frame is
        // there; then only the index and the time are known.
        say("   cover " + std::to_string(i + 1) + " (\"" + title + "\"): frame " + std::to_string(frame->index) + " at " +
            std::to_string(frame->presentationTime).substr(0, 4) + " s" +
            (picture ? ", a " + std::to_string(picture->width) + " x " + std::to_string(picture->height) + " picture"
                     : ", no picture (this build decodes no video)"));
        // One film that stands still makes the result false for good. The index has to differ, not
        // to grow, so a film that has started over counts as moving as well.
        moved = moved && frame->index != first[i];
    }
    if (!moved) say("   A cover's film did not move on.");
    picture(window, "video-covers", "A list whose covers are videos: each cover shows the frame its film is playing.");
    // Takes the list out of the window and lets the main queue run for a moment, so that work
    // caused by the removal is done while the step's objects still exist.
    list->removeFromSuperview();
    platform::MainQueue::shared().runFor(0.2);
    return moved;
}

// The user's stories screen: a user-story list with the editor cell first; the user taps the
// editor cell and the host hears of it (the host would then show the editor it made ready).
bool userStoriesStep() {
    Kestrevane& sdk = Kestrevane::shared();
    auto window = screenWindow();
    auto home = std::make_shared<platform::ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    // Kept and put back by finish(), like the presentation style in the story list step: the flag
    // sits on the shared SDK object and would stay set for the steps after this one.
    const bool previousAllow = sdk.allowUGC;
    sdk.allowUGC = true;
    auto finish = [&](bool ok) {
        sdk.allowUGC = previousAllow;
        return ok;
    };
    auto list = StoryUGCView::make(platform::Rect(0, 120, kScreenWidth, 140));
    home->view()->addSubview(list);
    list->setTarget(home);
    // Adds one item in front of the stories. The tap on item 0 and the count at the end both rest
    // on it.
    list->setIsEditorEnabled(true);
    std::optional<bool> loaded;
    list->storiesDidUpdated = [&loaded](bool any, const StoriesType&) { loaded = any; };
    int editorTaps = 0;
    list->setEditorCellDidSelect([&editorTaps] { ++editorTaps; });
    list->create();
    if (!runUntil([&] { return loaded.has_value(); }) || !*loaded) {
        say("   The user-story list stayed empty.");
        return finish(false);
    }
    platform::MainQueue::shared().runFor(0.4);
    window->layoutIfNeeded();
    const int items = list->collectionView->numberOfItems(0);
    // The editor cell is known by its type. For the other items the story is one position earlier
    // than the item, as the editor cell takes item 0: item 1 shows content[0]. The bounds are
    // tested before the story is read.
    for (int item = 0; item < items; ++item) {
        auto cell = list->collectionView->cellForItem({0, item});
        if (auto editor = std::dynamic_pointer_cast<EditorCell>(cell)) {
            // The cell holds this view weakly, so lock() may give null; the radius is then printed
            // as 0.
            auto frame = editor->framerView.lock();
            say("   item " + std::to_string(item) + ": the editor cell (frame corner radius " +
                std::to_string(int(frame ? frame->layer()->cornerRadius() : 0)) + " pt)");
        } else if (item >= 1 && static_cast<std::size_t>(item - 1) < list->content.size()) {
            const auto& story = *list->content[static_cast<std::size_t>(item - 1)];
            say("   item " + std::to_string(item) + ": \"" + story.title + "\" by " +
                (story.ugcPayload.count("author") ? story.ugcPayload.at("author") : std::string("?")));
        }
    }
    picture(window, "user-stories", "The user's stories screen: the editor cell first, then the user's own stories.");
    list->collectionView->simulateTap({0, 0});
    // Read straight after the tap without waiting: the callback has to come within simulateTap().
    say(editorTaps == 1 ? "   The user tapped the editor cell: the host was told (editorCellDidSelect)."
                        : "   The editor cell's tap was not reported.");
    // One tap must give exactly one call, and the list must have one item more than it has
    // stories: three stories make four items.
    return finish(editorTaps == 1 && items == static_cast<int>(list->content.size()) + 1);
}

// ---- the game over the home screen -----------------------------------------------------------

// The optional file-picker module, as a host that links it has it: its class is known by name
// while it lives; asked by a page, it shows its picker over the game; the user's choice is
// copied into the folder the SDK reads picked files from, and the page hears of it through the
// callback the SDK gave the module.
class DemoFilePicker {
public:
    // The name a page's request is looked up by. Registration and removal both use this constant,
    // so they cannot drift apart.
    static constexpr const char* name = "KSVFilePicker.KSVFilePicker";

    DemoFilePicker() : state_(std::make_shared<State>()) {
        auto cls = std::make_shared<platform::RuntimeClass>(name);
        // The registered methods hold the state weakly. A method that is still called after this
        // object has gone finds nothing and returns an empty value, and the registration does not
        // keep the state alive.
        std::weak_ptr<State> weak = state_;
        cls->addClassMethod("configFilePickerWith:options:and:", [](const platform::RuntimeArguments& arguments) {
            // The options are the second of the three arguments, as the method's name shows. They
            // are optional here: with fewer arguments, or one that holds no data, "?" is printed.
            const auto* options = arguments.size() > 1 ? arguments[1].get<Data>() : nullptr;
            say("   [picker] configured with " + (options ? std::string(options->begin(), options->end()) : std::string("?")));
            return platform::RuntimeValue();
        });
        cls->addClassMethod("showFilePickerFrom:", [weak](const platform::RuntimeArguments& arguments) {
            auto state = weak.lock();
            // get() gives a pointer to the held value, or null when the argument is of another
            // type, so three things are tested: the state, the pointer, and the controller it
            // points to. Nothing is shown when one is missing.
            const auto* from = arguments.empty() ? nullptr : arguments[0].get<std::shared_ptr<platform::ViewController>>();
            if (!state || from == nullptr || !*from) return platform::RuntimeValue();
            // Storing the controller is also what isShown() looks at, so from here on the game
            // step knows that the page has asked.
            state->picker = std::make_shared<platform::ViewController>();
            (*from)->present(state->picker, false);
            say("   [picker] shown over the game");
            return platform::RuntimeValue();
        });
        cls->addClassMethod("assetCallbackHandler:", [weak](const platform::RuntimeArguments& arguments) {
            auto state = weak.lock();
            if (!state || arguments.empty()) return platform::RuntimeValue();
            // Copies the block, since the arguments last only for this call, while choose() needs
            // the block later, when the user has made a choice.
            if (const auto* block = arguments[0].get<platform::RuntimeBlock>()) state->callback = *block;
            return platform::RuntimeValue();
        });
        // Registered last, after the three methods were added, so that whoever finds the class by
        // its name finds it complete.
        platform::Runtime::shared().registerClass(std::move(cls));
    }
    ~DemoFilePicker() { platform::Runtime::shared().unregisterClass(name); }
    // Whether the picker is on screen (a page asked for it).
    bool isShown() const { return state_->picker != nullptr; }
    // A copy's destructor would take the class out of the runtime while the first object still
    // stands for it, so copying is ruled out.
    DemoFilePicker(const DemoFilePicker&) = delete;
    DemoFilePicker& operator=(const DemoFilePicker&) = delete;

    // The user chooses `bytes` as `fileName`: the picker closes and tells the page. The picked
    // file's URL text, or "" when the choice could not be kept or nobody listens.
    std::string choose(const std::string& fileName, const std::string& bytes) {
        // The file is written before the page hears of it, since the page may read it as soon as
        // it is told. When the folder or the file cannot be made, or no callback was given, the
        // result is "" and the picker stays as it is.
        auto& files = platform::FileManager::defaultManager();
        const std::string folder = NSFileManager::assetsCachePath();
        if (!files.createDirectory(folder, true) || !files.writeData(Data(bytes.begin(), bytes.end()), folder + "/" + fileName) ||
            !state_->callback)
            return {};
        if (state_->picker) state_->picker->dismiss(false);
        const std::string url = platform::URL::fileURL(folder + "/" + fileName).absoluteString();
        state_->callback(platform::RuntimeArguments{platform::RuntimeValue("window.filesPicked(" + nlohmann::json::array({url}).dump() + ");")});
        return url;
    }

private:
    // Shared by the object and, weakly, by its methods. Both members are empty until a page asks
    // for a file, and choose() tests each before it uses it.
    struct State {
        std::shared_ptr<platform::ViewController> picker;
        platform::RuntimeBlock callback;
    };
    std::shared_ptr<State> state_;
};

// The page's web view inside the game reader: the one showing the game's "index.html".
std::shared_ptr<platform::WebView> gameWebView(const std::shared_ptr<platform::View>& view) {
    // The same walk as in webViewShowing(), but the whole file name has to match. The caller
    // therefore passes the presented reader's view and not the window, where another page might
    // have this name as well.
    if (!view) return nullptr;
    if (auto web = std::dynamic_pointer_cast<platform::WebView>(view)) {
        const auto url = web->url();
        if (url && url->lastPathComponent() == "index.html") return web;
    }
    for (const auto& child : view->subviews())
        if (auto found = gameWebView(child)) return found;
    return nullptr;
}

// The user opens game 42 (its files are on disk since step 5) from the home screen. The game's
// page runs its own script: it reports itself loaded, comes forward, asks the server for its
// leaderboard, keeps the best lap, asks the host's file picker for a photo, uploads it and ends
// the game; the host prints what the SDK tells it and the requests the page caused.
bool gameReaderStep(const DemoLogger& logger) {
    auto window = screenWindow();
    auto home = std::make_shared<platform::ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    Kestrevane& sdk = Kestrevane::shared();
    auto& games = KestrevaneAPI::shared().gamesAPI();

    // Has to exist before the game opens, because the page asks for the picker by itself. As a
    // local object it keeps the class registered for this step and takes it out again on the way
    // out.
    DemoFilePicker picker;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::vector<std::unique_ptr<platform::ObserverToken>> observing;
    // The names are string literals, so the observers can keep the bare pointer `note` after the
    // loop has ended. The tokens are held through pointers in a vector, as their number comes from
    // this list.
    for (const char* note : {"StartGame", "CloseGame", "FinishGame", "GameToClear"}) {
        observing.push_back(std::make_unique<platform::ObserverToken>(
            center, center.addObserver(note, [note](const platform::Notification& n) {
                say(std::string("   [notification] ") + note + (n.userInfo.empty() ? "" : " " + describeInfo(n.userInfo)));
            })));
    }
    sdk.gameEvent = [](const KSVEvent::Game& event) {
        std::visit(
            [](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                // This line is compiled for each kind of game event, so each of them has to offer
                // gameData.gameID. The `if constexpr` lines after it then pick the one that fits;
                // a kind without such a line is passed over quietly.
                const std::string id = value.gameData.gameID.value_or("?");
                if constexpr (std::is_same_v<T, KSVEvent::Game::StartGame>) say("   [event] startGame: game " + id);
                if constexpr (std::is_same_v<T, KSVEvent::Game::CloseGame>) say("   [event] closeGame: game " + id);
                if constexpr (std::is_same_v<T, KSVEvent::Game::FinishGame>)
                    say("   [event] finishGame: game " + id + ", result " + describeInfo(value.result));
                if constexpr (std::is_same_v<T, KSVEvent::Game::EventGame>) say("   [event] eventGame: " + value.name);
                if constexpr (std::is_same_v<T, KSVEvent::Game::GameFailure>) say("   [event] gameFailure: " + value.message);
            },
            event.value);
    };
    bool completed = false;
    games.setGameComplete([&completed](const std::string& data, std::optional<platform::UserInfo> result,
                                       std::optional<std::string> link) {
        say("   [host] gameComplete(" + data + (result ? ", " + describeInfo(*result) : std::string()) +
            (link ? ", " + *link : std::string()) + ")");
        completed = true;
    });
    bool closed = false;
    games.setGameReaderDidClose([&closed] { closed = true; });
    // Each return after this point goes through here. The completion and close callbacks refer to
    // the local flags `completed` and `closed`, so they have to be taken away before the function
    // ends.
    auto finish = [&](bool ok) {
        sdk.gameEvent = [](const KSVEvent::Game&) {};
        games.setGameComplete(nullptr);
        games.setGameReaderDidClose(nullptr);
        return ok;
    };
    // The requests the page caused so far whose command line holds `text`.
    auto asked = [&logger](const std::string& text) { return logger.requests(text).size(); };
    // The log reaches back to the start of the demo, so the step compares against these counts
    // instead of asking whether such a request exists at all.
    const auto leaderboardBefore = asked("/racer/leaderboard");
    const auto uploadsBefore = asked("/uploads");

    std::optional<bool> shown;
    // The completion may give false, so `shown` is an optional: the wait ends when an answer is
    // there, and the answer itself is looked at afterwards.
    games.openGame("42", platform::UserInfo{{"source", std::string("home")}}, [&shown](bool result) { shown = result; });
    std::shared_ptr<platform::WebView> page;
    // Waits for the completion and for the web view, as either may come first. `page` is set by
    // the condition itself and holds the view that was found when the wait ends well.
    const bool loading = runUntil([&] {
        page = gameWebView(home->presentedViewController() ? home->presentedViewController()->view() : nullptr);
        return shown.has_value() && page;
    });
    if (!loading || !*shown) {
        say("   The game reader did not show the game's page.");
        return finish(false);
    }
    say("   The game reader is shown over the home screen; its page is " + cachedName(page->url()->path()) + ".");
    // The request in the log is the sign that the page's script ran and reached the server through
    // the SDK. Nothing in the page is looked at for this.
    if (!runUntil([&] { return asked("/racer/leaderboard") > leaderboardBefore; })) {
        say("   The page did not come forward and ask the server for its leaderboard.");
        return finish(false);
    }
    say("   The page came forward (the loading cover fades out) and asked the server for its leaderboard.");
    // The page shows the answer.
    platform::MainQueue::shared().runFor(0.8);
    picture(window, "game", "Game 42 in the game reader over the home screen: the game's page with the leaderboard the server answered.");
    // The page asks for the picker on its own; the host only waits for DemoFilePicker to have been
    // called.
    if (!runUntil([&] { return picker.isShown(); })) {
        say("   The page did not ask for the file picker.");
        return finish(false);
    }
    say("   The page asks for a photo; the user picks one of the lap:");
    // The eight bytes of a PNG file's signature, given with their length, then 2048 times the
    // letter L: 2056 bytes that begin like a PNG but hold no picture. That is enough for a file to
    // be picked and uploaded.
    const std::string picked = picker.choose("lap.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2048, 'L'));
    if (picked.empty()) {
        say("   The picker could not hand the photo to the page.");
        return finish(false);
    }
    // The game's completion, the reader's close callback and the empty home controller are awaited
    // together, without relying on their order.
    if (!runUntil([&] { return completed && closed && !home->presentedViewController(); })) {
        say("   The page did not upload the photo and end the game, or the game reader did not close.");
        return finish(false);
    }
    // Printed as information. The upload does not decide the result; the end of the game does.
    if (asked("/uploads") > uploadsBefore) say("   The page uploaded the photo before it ended the game.");
    say("   The game reader has closed; the home screen is on top again.");
    return finish(true);
}

// The host shows stories by id and its onboarding feed in the SDK's own readers, over its home
// screen; it prints what the user sees and what the SDK tells it.
bool singleAndOnboardingSteps(const std::string& singleID, const std::string& otherID) {
    // The parts depend on each other: 6b needs the reader of 6a still open, and 6c needs the story
    // that 6a has opened. The two ids therefore have to name different stories.
    auto window = screenWindow();
    auto home = std::make_shared<platform::ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    Kestrevane& sdk = Kestrevane::shared();
    // Collects what the host hears instead of printing it at once, so each part can print its
    // lines after its own heading. show() also searches this list to learn that a story has
    // started.
    std::vector<std::string> heard;
    sdk.storiesEvent = [&heard](const KSVEvent::Story& event) {
        if (const auto* shown = std::get_if<KSVEvent::Story::ShowStory>(&event.value)) {
            heard.push_back("showStory(story " + shown->storyData.id.value_or("?") + ", action " +
                            rawValue(shown->action) + ")");
        } else if (const auto* close = std::get_if<KSVEvent::Story::CloseStory>(&event.value)) {
            const auto& slide = close->slideData;
            heard.push_back("closeStory(story " + (slide.storyData ? slide.storyData->id.value_or("?") : "?") +
                            ", slide " + std::to_string(slide.index + 1) + ", action " + rawValue(close->action) + ")");
        }
    };
    sdk.storiesDidUpdated = [&heard](bool success, const StoriesType& type) {
        heard.push_back(std::string("storiesDidUpdated(") + (success ? "true" : "false") + ", " +
                        (type.isSingle() ? "single" : type.isOnboarding() ? "onboarding" : "list") + ")");
    };
    // Emptying the list matters beyond the printing: show() waits for a line that starts with
    // "showStory(", and one left over from the part before would end that wait at once.
    auto tell = [&heard] {
        for (const auto& line : heard) say("   The host heard " + line + ".");
        heard.clear();
    };
    // Null when nothing is presented or when the presented controller is not a reader. It has to
    // be asked again after each change, as a new story comes in a new reader.
    auto shownReader = [&home]() { return std::dynamic_pointer_cast<Reader>(home->presentedViewController()); };
    auto describe = [](const Reader& reader) {
        std::string ids;
        // `stories` is an optional; an empty list takes its place when it is absent, so the loop
        // needs no test of its own.
        for (const auto& story : reader.stories.value_or(std::vector<std::shared_ptr<Story>>{}))
            ids += (ids.empty() ? "" : ", ") + story->serverID();
        return "a reader of " + std::to_string(reader.stories ? reader.stories->size() : 0) + " stor" +
               (reader.stories && reader.stories->size() == 1 ? "y" : "ies") + " (" + ids + ")";
    };
    // Starts a reader and, once it is shown, waits for its story's page to start (the user
    // sees the story) before the host goes on.
    auto show = [&](auto&& start) {
        // The optional separates "no answer yet" from "not shown". The result of the first wait is
        // not looked at, because an answer that did not come reads as false further down.
        std::optional<bool> outcome;
        start([&outcome](bool shown) { outcome = shown; });
        runUntil([&] { return outcome.has_value(); });
        // After a refusal there is no story to wait for, so the second wait is left out; otherwise
        // 6c would stand still for the full 15 s.
        if (outcome.value_or(false)) {
            runUntil([&] {
                return std::any_of(heard.begin(), heard.end(),
                                   [](const std::string& line) { return line.rfind("showStory(", 0) == 0; });
            });
        }
        platform::MainQueue::shared().runFor(0.5);
        return outcome.value_or(false);
    };

    say("\n6a. The host shows story " + singleID + " by its id.");
    const bool single = show([&](auto done) { sdk.showStory(singleID, home, std::nullopt, done); });
    auto reader = shownReader();
    if (!single || !reader) {
        say("   The story was not shown.");
        return false;
    }
    say("   On screen: " + describe(*reader) + ".");
    const auto& story = (*reader->stories)[0];
    // `startIndex` counts from 0, so 0 is printed as slide 1.
    say("   It opens on slide " + std::to_string(reader->startIndex + 1) + " of " + std::to_string(story->cardsCount()) +
        ": \"" + story->title + "\".");
    platform::MainQueue::shared().runFor(1.0);
    tell();

    say("\n6b. While it is on screen the host asks for story " + otherID +
        ": the SDK closes the open reader first and continues with the new story; then the host closes it.");
    const bool other = show([&](auto done) { sdk.showStory(otherID, home, std::nullopt, done); });
    // Asked for again, because the pointer from 6a still names the reader that the SDK closed to
    // make room for this one.
    reader = shownReader();
    if (!other || !reader) {
        say("   The second story was not shown.");
        return false;
    }
    say("   On screen: " + describe(*reader) + ".");
    tell();
    bool closed = false;
    sdk.closeReader([&closed] { closed = true; });
    // The wait may end by its time limit, and its result is not used: `closed` alone decides, and
    // it is tested after the events were printed.
    runUntil([&] { return closed && !home->presentedViewController(); });
    tell();
    say(closed ? "   closeReader: the reader is closed and its continuation ran." : "   closeReader did not finish.");
    if (!closed) return false;

    say("\n6c. The host shows story " + singleID + " once more, only if this user never opened it.");
    // Here a refusal is the expected answer: the story was opened in 6a. Being shown again is what
    // fails the step.
    const bool again = show([&](auto done) { sdk.showStoryOnce(singleID, home, std::nullopt, done); });
    tell();
    say(again ? "   Shown again, although it was opened." : "   Refused: the story was already opened.");
    if (again) return false;

    say("\n6d. The host shows its onboarding feed: only the stories this user has not opened yet.");
    const bool onboarding = show([&](auto done) {
        sdk.showOnboardings("onboarding", 10, home, std::nullopt, std::nullopt, done);
    });
    // An onboarding feed with nothing left to show is not a failure, so the reader may be null
    // here and both conditions are tested before it is described.
    reader = shownReader();
    if (onboarding && reader) say("   On screen: " + describe(*reader) + ".");
    else say("   Nothing to show: every onboarding story was opened.");
    tell();
    // The flag is still true from 6b and has to be cleared, or the wait below could end before
    // this reader has closed. The step's result is this flag, so the continuation must run even
    // when no onboarding reader was shown.
    closed = false;
    sdk.closeReader([&closed] { closed = true; });
    runUntil([&] { return closed && !home->presentedViewController(); });
    tell();
    say("   closeReader: the home screen is on top again.");
    sdk.storiesEvent = [](const KSVEvent::Story&) {};
    sdk.storiesDidUpdated = nullptr;
    return closed;
}


// ---- in-app messages over the home screen -----------------------------------------------------

std::string number(double value) {
    // "%g" gives up to six significant digits and drops zeros at the end: 520.0 becomes "520" and
    // 0.35 stays "0.35". Values that were calculated therefore print without a tail of rounding
    // digits.
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Gives origin and size, for example "(0, 324) 390 x 520 pt" for the bottom sheet.
std::string rectText(const platform::Rect& rect) {
    return "(" + number(rect.minX()) + ", " + number(rect.minY()) + ") " + number(rect.width()) + " x " +
           number(rect.height()) + " pt";
}

std::string colourText(const std::optional<platform::Color>& colour) {
    if (!colour) return "none";
    char text[16];
    // Limits a component to 0..1 and rounds it to a byte, so that two hex digits are enough: 0.5
    // gives 127.5, rounded to 128, printed as 80. Without the limit a value above 1 would need
    // more digits.
    auto byte = [](double component) { return static_cast<unsigned>(std::lround(std::clamp(component, 0.0, 1.0) * 255)); };
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(colour->r), byte(colour->g), byte(colour->b));
    // The alpha is added only when it is below 1, so black at half strength reads "#000000 at
    // alpha 0.5".
    return std::string(text) + (colour->a < 1 ? " at alpha " + number(colour->a) : "");
}

// The view of `controller` as the window's view tree holds it (null when it is not there).
std::shared_ptr<platform::View> viewInWindow(const platform::View& root, const std::shared_ptr<platform::ViewController>& controller) {
    // Asks for the view only if it is loaded, so that looking for it does not cause it to be made.
    // A null controller and a controller without a loaded view give the same answer, null.
    const auto wanted = controller ? controller->viewIfLoaded() : nullptr;
    if (!wanted) return nullptr;
    // `root` itself is not compared, only what lies below it. The search goes down the whole tree,
    // because a presentation may put its own container between the window and the controller's
    // view.
    for (const auto& child : root.subviews()) {
        if (child == wanted) return child;
        if (auto found = viewInWindow(*child, controller)) return found;
    }
    return nullptr;
}

// The direct subview of `root` that holds `inner` (null when none does).
std::shared_ptr<platform::View> childHolding(const std::shared_ptr<platform::View>& root,
                                             const std::shared_ptr<platform::View>& inner) {
    // Climbs from `inner` towards the top until the parent is `root`. A null `inner` ends the loop
    // before it starts; if `root` is not among the parents, or is `inner` itself, the climb runs
    // out at the top and the answer is null.
    for (auto view = inner; view; view = view->superview()) {
        if (view->superview() == root) return view;
    }
    return nullptr;
}

// A host's renderer learns here what to animate and when. While a message comes on screen the
// host prints each animation that starts, and, when a property animator starts, where the
// message's view is at that moment (found in the host's own window).
class PresentationWatcher final : public platform::AnimationObserver {
public:
    // The watcher is handed to the platform as a shared observer, so it holds the window and the
    // controller weakly and does not keep the step's views alive.
    PresentationWatcher(std::shared_ptr<platform::Window> window, std::shared_ptr<platform::ViewController> home)
        : window_(std::move(window)), home_(std::move(home)) {}

    void animationStarted(const platform::AnimationRecord& record) override {
        // The observer hears of animations from the moment it is set. The step switches this flag
        // on just before a message is shown and off once it is there, so a scroll or a closing
        // does not get into the lists.
        if (!watching) return;
        seen.push_back(record);
        // Other kinds are recorded in `seen` and printed with their duration; only a property
        // animator goes on to the part that looks at the message's view.
        if (record.kind != platform::AnimationRecord::Kind::propertyAnimator) {
            say("   [animation] " + kindText(record.kind) + " of " + number(record.duration) + " s");
            return;
        }
        auto window = window_.lock();
        auto home = home_.lock();
        // Looked up at the moment the animation starts, which is when the view still stands at its
        // starting place. Later its transform would already be the final one.
        auto view = window && home ? viewInWindow(*window, home->presentedViewController()) : nullptr;
        std::string curve = record.curve;
        if (record.controlPoint1 && record.controlPoint2) {
            curve += " (" + number(record.controlPoint1->x) + ", " + number(record.controlPoint1->y) + ") (" +
                     number(record.controlPoint2->x) + ", " + number(record.controlPoint2->y) + ")";
        }
        say("   [animation] property animator of " + number(record.duration) + " s, curve " + curve);
        if (!view) {
            say("               (the message's view is not in the window)");
        } else {
            const auto t = view->transform();
            std::string start = "untransformed";
            // Unit scale and no shear leave a pure shift, and one straight down gets the shorter
            // wording. The identity keeps the text "untransformed"; whatever else remains is
            // described by its two scale factors, such as "scaled 0.8 x 0.8" for a pop-up.
            if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && !t.isIdentity()) {
                start = t.tx == 0 && t.ty > 0 ? "moved down by " + number(t.ty) + " pt"
                                              : "moved by (" + number(t.tx) + ", " + number(t.ty) + ") pt";
            } else if (!t.isIdentity()) {
                start = "scaled " + number(t.a) + " x " + number(t.d);
            }
            say("               from: the message's view at " + rectText(view->frame()) + " in the window, " + start +
                (view->alpha() < 1 ? ", alpha " + number(view->alpha()) : ""));
            // Added only when the view was found, while `animators` gets its record either way.
            // The step therefore asks for exactly one entry in both lists before it reads them.
            moves.push_back({view->frame(), t});
        }
        animators.push_back(record);
    }

    bool watching = false;
    std::vector<platform::AnimationRecord> seen;
    std::vector<platform::AnimationRecord> animators;
    std::vector<std::pair<platform::Rect, platform::AffineTransform>> moves;

private:
    static std::string kindText(platform::AnimationRecord::Kind kind) {
        // Without a default branch a compiler can warn when a kind is added and not named here.
        // The return after the switch serves a value outside the named ones.
        switch (kind) {
        case platform::AnimationRecord::Kind::animate: return "view animation";
        case platform::AnimationRecord::Kind::spring: return "spring animation";
        case platform::AnimationRecord::Kind::keyframes: return "key-frame animation";
        case platform::AnimationRecord::Kind::keyframe: return "key frame";
        case platform::AnimationRecord::Kind::transition: return "transition";
        case platform::AnimationRecord::Kind::propertyAnimator: return "property animator";
        }
        return "animation";
    }
    std::weak_ptr<platform::Window> window_;
    std::weak_ptr<platform::ViewController> home_;
};

// What the host hears of messages while the step runs, in order.
struct MessageJournal {
    std::vector<std::string> events;     // "show 17", "close 17"
    std::vector<std::string> statistics; // "open 17", "close 17"
    int willShow = 0;
    int didClose = 0;
    bool has(const std::vector<std::string>& list, const std::string& entry) const {
        return std::find(list.begin(), list.end(), entry) != list.end();
    }
    // Needed beside has(), because the message becomes visible twice in the step: "open 17" has to
    // be counted to tell the second period from the first.
    long count(const std::vector<std::string>& list, const std::string& entry) const {
        return std::count(list.begin(), list.end(), entry);
    }
};

// The host's home screen (a phone-sized window) hears and shows in-app messages: "purchase"
// brings up the bottom sheet 17, which rises; a story opens over it from its page and closes;
// the page closes the message; "purchase" again finds nothing it may show; message 20, which
// no preloaded list carries, opens by its id as a pop-up.
bool inAppMessagesStep(bool verbose) {
    // The parts build on one another and share the journal, whose counts run on: after 7c one
    // message has closed, and 7e waits for the second. Adding a message in between would change
    // the numbers the later waits compare with.
    auto window = screenWindow();
    auto home = std::make_shared<platform::ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    Kestrevane& sdk = Kestrevane::shared();
    // The messages' event statistics print each request they send while the SDK's log is on;
    // the host keeps it on only when asked for the request log.
    const bool wasLogging = sdk.isLoggingEnabled.load();
    sdk.isLoggingEnabled = verbose;

    auto watcher = std::make_shared<PresentationWatcher>(window, home);
    // Replaces the shared observer for the whole step; finish() takes it away again.
    platform::AnimationObserver::setShared(watcher);

    MessageJournal journal;
    sdk.inAppMessageWillShow = [&journal] {
        ++journal.willShow;
        say("   [host] inAppMessageWillShow");
    };
    sdk.inAppMessageDidClose = [&journal] {
        ++journal.didClose;
        say("   [host] inAppMessageDidClose");
    };
    // Notes shows and closes as short texts such as "show 17", which the waits below look for word
    // for word. Other message events are left alone.
    sdk.inAppMessagesEvent = [&journal](const KSVEvent::IAMessage& event) {
        if (const auto* show = std::get_if<KSVEvent::IAMessage::Show>(&event.value)) {
            const std::string id = show->iamData.id.value_or("?");
            journal.events.push_back("show " + id);
            say("   [event] show: message " + id + " (campaign \"" + show->iamData.campaign.value_or("") + "\")");
        } else if (const auto* close = std::get_if<KSVEvent::IAMessage::Close>(&event.value)) {
            const std::string id = close->iamData.id.value_or("?");
            journal.events.push_back("close " + id);
            say("   [event] close: message " + id);
        }
    };
    // Story callbacks are stored and printed by tellStoryCalls() at chosen points, so they appear
    // after the step's own line about the reader and not somewhere between.
    std::vector<std::string> storyCalls;
    int storySlidesStarted = 0;
    sdk.storiesEvent = [&storySlidesStarted](const KSVEvent::Story& event) {
        if (std::holds_alternative<KSVEvent::Story::ShowSlide>(event.value)) ++storySlidesStarted;
    };
    sdk.storyReaderWillShow = [&storyCalls](const StoriesType& type) {
        storyCalls.push_back(std::string("storyReaderWillShow(") + (type.isSingle() ? "single" : "?") + ")");
    };
    sdk.storiesDidUpdated = [&storyCalls](bool success, const StoriesType& type) {
        storyCalls.push_back(std::string("storiesDidUpdated(") + (success ? "true" : "false") + ", " +
                             (type.isSingle() ? "single" : "?") + ")");
    };
    sdk.storyReaderDidClose = [&storyCalls](const StoriesType& type) {
        storyCalls.push_back(std::string("storyReaderDidClose(") + (type.isSingle() ? "single" : "?") + ")");
    };
    auto tellStoryCalls = [&storyCalls] {
        for (const auto& call : storyCalls) say("   [host] " + call);
        storyCalls.clear();
    };
    // The messages' visible periods reach the server as event statistics ("open", "close").
    static const std::regex statisticPath(R"(/inappmessaging/message/([^/]+)/event/([^/?]+))");
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverToken statistics(center, center.addObserver("CreateRequest", [&journal](const platform::Notification& n) {
        // Two filters come before the path is looked at: the data type must be 1, and the task
        // must be there. Other requests announced under the same name are dropped without cost to
        // the journal.
        auto type = platform::userInfoValue<int>(n.userInfo, "dataType");
        auto task = platform::userInfoValue<std::shared_ptr<platform::URLSessionDataTask>>(n.userInfo, "request");
        if (!type || *type != 1 || !task || !*task) return;
        std::smatch match;
        const std::string path = (*task)->originalRequest().url.path();
        if (!std::regex_search(path, match, statisticPath)) return;
        // Turns the order round: for a path ending in /inappmessaging/message/17/event/open the
        // first group is 17 and the second is open, and the entry reads "open 17".
        journal.statistics.push_back(match[2].str() + " " + match[1].str());
        say("   [statistic] \"" + match[2].str() + "\" for message " + match[1].str());
    }));
    // Each return after this point comes through here, directly or by fail(). The callbacks refer
    // to the journal and other locals, and the logging flag and the observer are shared by the
    // whole process, so they must not outlast the step.
    auto finish = [&](bool ok) {
        sdk.isLoggingEnabled = wasLogging;
        watcher->watching = false;
        platform::AnimationObserver::setShared(nullptr);
        sdk.inAppMessageWillShow = nullptr;
        sdk.inAppMessageDidClose = nullptr;
        sdk.inAppMessagesEvent = [](const KSVEvent::IAMessage&) {};
        sdk.storyReaderWillShow = nullptr;
        sdk.storiesDidUpdated = nullptr;
        sdk.storyReaderDidClose = nullptr;
        sdk.storiesEvent = [](const KSVEvent::Story&) {};
        return ok;
    };
    // Prints the reason and returns the false of finish(), so a failed check can clean up and
    // leave in one statement.
    auto fail = [&](const std::string& why) {
        say("   " + why);
        return finish(false);
    };

    // ---- "purchase": the sheet rises ----
    say("\n7a. The user completes a purchase; the host tells the SDK (showInAppMessageWith event \"purchase\").");
    // Held by the completions, which may still come after a failed step has returned.
    auto shown = std::make_shared<std::optional<bool>>();
    // Holds its own copy of the pointer, and one function serves the three requests of this step.
    // `shown` has to be reset before each of them, or the wait would end on the answer to the one
    // before.
    const auto noteShown = [shown](bool result) {
        *shown = result;
        say(std::string("   [host] show completion: ") + (result ? "true" : "false"));
    };
    // Set before the request, as the animation starts some time during it; switched off right
    // after the message is there, so that the lists hold this one presentation.
    watcher->watching = true;
    sdk.showInAppMessageWith(std::string("purchase"), false, std::nullopt, noteShown);
    // The message's page renders out of sight first; it comes on screen once its page reports its
    // card loaded.
    if (!runUntil([&] { return shown->has_value(); }) || !**shown)
        return fail("The sheet did not come on screen (its page reported no card loaded).");
    watcher->watching = false;
    // The completion, the event and the statistic arrive separately. This wait gives the last two
    // time to come; its result is not used, because the check of the whole sheet asks for both
    // entries again.
    runUntil([&] { return journal.has(journal.events, "show 17") && journal.has(journal.statistics, "open 17"); });

    auto reader = home->presentedViewController();
    auto page = webViewShowing(reader ? reader->view() : nullptr, "iam_");
    const std::string chosenPage = page ? page->url()->lastPathComponent() : std::string();
    // The file name shows which message the SDK chose. If no web view was found the name is empty
    // and the test fails too, so `page` can be used without a further test from here on.
    if (chosenPage.rfind("iam_17_", 0) != 0) return fail("\"purchase\" did not pick the bottom sheet 17 (page " + chosenPage + ").");
    say("   \"purchase\" picks message 17, the bottom sheet (priority 9, over pop-up 18 at 5); its page");
    say("   " + chosenPage + " rendered out of sight first and reported its card loaded.");
    auto sheet = viewInWindow(*window, reader);
    if (!sheet) return fail("The sheet is not in the host's window.");
    // Converted to window coordinates, because the sheet lies in a container and its own frame is
    // relative to that.
    const auto frame = sheet->convert(sheet->bounds(), window);
    say("   At rest the sheet fills " + rectText(frame) + " of the " + number(kScreenWidth) + " x " + number(kScreenHeight) +
        " pt window, flush with its bottom" +
        (sheet->transform().isIdentity() ? " (identity transform)." : ", still transformed."));
    // Behind it, the backdrop the sheet's presentation laid over the home screen.
    std::optional<platform::Color> backdrop;
    // Looks among the sheet's siblings for one that covers the whole window and has a background
    // colour. With several such views the last one counts; with none `backdrop` stays empty and
    // the check below fails.
    if (auto container = sheet->superview()) {
        for (const auto& child : container->subviews()) {
            if (child != sheet && child->frame() == window->bounds() && child->backgroundColor()) backdrop = child->backgroundColor();
        }
    }
    say("   Behind it the home screen is dimmed: " + colourText(backdrop) + ".");
    // It rose: one property animator on the messages' curve, from one sheet-height down.
    const auto riseCurve = std::make_pair(platform::Point{0.2, 1.0}, platform::Point{0.42, 1.0});
    // The number of animations, the duration, both control points and the starting shift are
    // compared exactly, so a change of the presentation in the SDK shows up here. The shift is the
    // sheet's own height: 520 down, which puts it just below the window's edge.
    const bool rose = watcher->animators.size() == 1 && watcher->moves.size() == 1 &&
                      watcher->animators[0].duration == 0.35 && watcher->animators[0].controlPoint1 == riseCurve.first &&
                      watcher->animators[0].controlPoint2 == riseCurve.second &&
                      watcher->moves[0].second == platform::AffineTransform::makeTranslation(0, frame.height());
    // The sheet holds the page some levels down. This finds the direct child that contains it, for
    // two uses: its layer carries the mask with the rounded corners, and the other children are
    // then what lies over the page.
    auto content = childHolding(sheet, page);
    std::shared_ptr<platform::ShapeLayer> mask =
        content ? std::dynamic_pointer_cast<platform::ShapeLayer>(content->layer()->mask()) : nullptr;
    // Both upper corners and no others have to be set. The mask and its path are tested first
    // because either may be missing.
    const bool topRounded = mask && mask->path && mask->path->shape == platform::BezierPath::Shape::roundedRect &&
                            mask->path->corners == (platform::RectCorner::topLeft | platform::RectCorner::topRight);
    say(topRounded ? "   Its top corners are rounded with a radius of " + number(mask->path->cornerRadii.width) + " pt."
                   : "   Its corners are not rounded as a sheet's are.");
    // Takes each child of the sheet that is not the page's container and prints it. If there were
    // several, the last would be kept; the check below asks only that there is one.
    std::shared_ptr<platform::View> handle;
    for (const auto& child : sheet->subviews()) {
        if (child == content) continue;
        handle = child;
        const auto at = child->frame();
        say("   Over it: a handle " + number(at.width()) + " x " + number(at.height()) + " pt, " + number(at.minY()) +
            " pt below its top edge, centred at x " + number(at.midX()) + ", colour " + colourText(child->backgroundColor()) +
            ", corner radius " + number(child->layer()->cornerRadius()) + " pt.");
    }
    // The loading cover fades out once the slide has loaded.
    auto loadingCover = [&page] {
        // `page` is captured by reference, so after it has been given message 20's web view in 7e
        // this same function looks at that page. It must not be called while `page` is null, as
        // between 7c and 7e.
        for (const auto& child : page->subviews())
            if (std::dynamic_pointer_cast<CSPlaceholderView>(child)) return true;
        return false;
    };
    // True when the cover was still there at the end of the wait.
    const bool covered = !runUntil([&] { return !loadingCover(); });
    say(covered ? "   The loading cover stays over the page." : "   The loading cover has faded out: the page shows its card.");
    const auto shownAt = LocalDataManager::shared().messageShownTime("17");
    if (shownAt) {
        // The stored time is a number of seconds and is cut to whole ones for time_t. gmtime gives
        // UTC, so the text does not depend on the machine's time zone.
        const std::time_t at = static_cast<std::time_t>(*shownAt);
        char text[32];
        std::strftime(text, sizeof text, "%H:%M:%S UTC", std::gmtime(&at));
        say(std::string("   Show time of message 17 for this user: ") + text + " (its frequency limit counts from it).");
    }
    // Collects the findings of 7a in one result. The expected frame follows from the width: 390 /
    // 0.75 = 520 high, so the top is at 844 - 520 = 324, and the rectangle is compared exactly.
    const bool sheetOK = rose && backdrop && journal.willShow == 1 && frame == platform::Rect(0, kScreenHeight - kScreenWidth / 0.75, kScreenWidth, kScreenWidth / 0.75) &&
                         sheet->transform().isIdentity() && topRounded && handle && !covered && shownAt &&
                         journal.has(journal.events, "show 17") && journal.has(journal.statistics, "open 17");
    if (!sheetOK) return fail("The sheet is not on screen as it should be.");
    picture(window, "message-sheet", "In-app message 17 as a bottom sheet over the dimmed home screen: its page's card, the handle and the rounded top corners.");

    // ---- a story over the message ----
    say("\n7b. The user taps the sheet's story link: the page asks for story 1002, at its second slide, over the message.");
    std::shared_ptr<Reader> story;
    if (!runUntil([&] {
            // The story is presented by the message's own controller, not by the home controller.
            // `didAppear` is awaited as well, so that its frame and picture are taken after the
            // presentation.
            story = std::dynamic_pointer_cast<Reader>(reader->presentedViewController());
            return story && story->didAppear;
        }))
        return fail("No story reader came over the message (its page asked for none).");
    tellStoryCalls();
    const auto& shownStory = (*story->stories)[0];
    say("   The story reader covers the message: \"" + shownStory->title + "\" (story " + shownStory->serverID() + "), " +
        rectText(story->view()->convert(story->view()->bounds(), window)) + ".");
    // A covered message ends its visible period, which is reported as "close 17" though the
    // message itself stays open. The result is not tested here.
    runUntil([&] { return journal.has(journal.statistics, "close 17"); });
    if (!runUntil([&] { return storySlidesStarted > 0; })) return fail("The story's page over the message reported no slide started.");
    picture(window, "story-over-message", "Story 1002 at its second slide, which the message's page asked for, in a reader over the message.");
    say("   The user closes the story.");
    story->closeWithButton("click");
    // The second "open 17" is what proves that the message became visible again: the first came in
    // 7a.
    if (!runUntil([&] { return !reader->presentedViewController() && journal.count(journal.statistics, "open 17") == 2; }))
        return fail("The story reader did not close, or the message did not start a new visible period.");
    tellStoryCalls();
    // Lets go of the step's pointer, so that it does not hold a reader that has closed.
    story.reset();
    say("   The message is uncovered again.");

    // ---- the page closes the message ----
    say("\n7c. The user taps the page's own close link (\"Not now\"): the page closes the message.");
    // Clicks the page's own link, so the closing takes the way a user's tap would: through the
    // page's script and its bridge. The closing `true` gives the script a plain value as its
    // result.
    page->evaluateJavaScript("document.querySelector('[data-close]').click(); true");
    // Waits for the callback, the empty home controller and the event, in whatever order they
    // come.
    if (!runUntil([&] { return journal.didClose == 1 && !home->presentedViewController() && journal.has(journal.events, "close 17"); }))
        return fail("The message did not close (its page did not close it).");
    // The second "close 17" belongs to the period that began when the story was closed. Here too
    // the wait gives it time and does not decide.
    runUntil([&] { return journal.count(journal.statistics, "close 17") == 2; });
    // The step still holds parts of the closed message. They are released together before the next
    // request; `page` and `reader` are filled again in 7e.
    page.reset();
    reader.reset();
    sheet.reset();
    content.reset();
    handle.reset();
    say("   The sheet has gone; the home screen is on top again.");

    // ---- "purchase" again ----
    say("\n7d. The user buys again at once: \"purchase\" is reported again.");
    shown->reset();
    sdk.showInAppMessageWith(std::string("purchase"), false, std::nullopt, noteShown);
    // The completion is expected here as well, with false. An answer that does not come, a true
    // one or a presented controller each fail the step.
    if (!runUntil([&] { return shown->has_value(); }) || **shown || home->presentedViewController())
        return fail("A message came up again.");
    say("   Nothing is shown: 17 was shown within its hour (frequency limit) and the server's display"
        "\n   limits refuse 18.");

    // ---- message 20 by id ----
    say("\n7e. The host shows message 20 by its id; no preloaded list carries it: the SDK fetches it,"
        "\n    presents it as a pop-up and caches its page.");
    shown->reset();
    // The checks ask for exactly one move, so the sheet's entries from 7a have to go first.
    watcher->animators.clear();
    watcher->moves.clear();
    watcher->watching = true;
    sdk.showInAppMessageWith(std::string("20"), false, noteShown);
    if (!runUntil([&] { return shown->has_value(); }) || !**shown) return fail("Message 20 was not shown.");
    watcher->watching = false;
    reader = home->presentedViewController();
    // The condition stores what it finds in `page`, which also makes loadingCover() usable again
    // for the wait that follows. `reader` may be null and is tested before its view is asked for.
    if (!runUntil([&] { return (page = webViewShowing(reader ? reader->view() : nullptr, "iam_20_")) != nullptr; }))
        return fail("Message 20's page did not load.");
    if (!runUntil([&] { return journal.has(journal.events, "show 20") && !loadingCover(); }))
        return fail("Message 20's page did not report its card loaded.");
    runUntil([&] { return journal.has(journal.statistics, "open 20"); });
    auto popUp = viewInWindow(*window, reader);
    if (!popUp) return fail("The pop-up is not in the host's window.");
    const auto popUpFrame = popUp->convert(popUp->bounds(), window);
    say("   The pop-up rests at " + rectText(popUpFrame) + ": the window's width less 32, centred.");
    // It zoomed in: from 80 % to its full size.
    const bool zoomed = watcher->moves.size() == 1 &&
                        watcher->moves[0].second == platform::AffineTransform::makeScale(0.8, 0.8);
    // With a 390 x 844 window the pop-up has to be 358 wide, start at x = 16 and have its middle
    // at y = 422. The height follows from the content, so the middle may be off by less than half
    // a point.
    const bool popUpOK = zoomed && popUpFrame.width() == kScreenWidth - 32 && popUpFrame.minX() == 16 &&
                         std::abs(popUpFrame.midY() - kScreenHeight / 2) < 0.5 && popUp->transform().isIdentity() &&
                         journal.has(journal.events, "show 20");
    say(popUpOK ? "   Message 20 opened; its page shows its card." : "   Message 20 is not where a pop-up belongs.");
    picture(window, "message-popup", "In-app message 20, shown by its id, as a pop-up in the middle of the home screen.");
    // The page closes this message without a tap. The count is 2 because the sheet of 7c was the
    // first.
    if (!runUntil([&] { return journal.didClose == 2 && !home->presentedViewController(); }))
        return fail("The pop-up did not close (its page did not close it).");
    say("   The page closes it by itself; the home screen is on top again.");
    return finish(popUpOK);
}

// What the page's film element says now: {time, width, height, src}, or null (none yet, or
// no answer within the wait).
nlohmann::json filmNow(const std::shared_ptr<platform::WebView>& page) {
    // Kept in shared memory, since the engine's answer may come after the wait below has given up
    // and this function has returned.
    auto answer = std::make_shared<std::optional<nlohmann::json>>();
    page->evaluateJavaScript(
        "(function () { var v = document.getElementById('film'); return v ? {time: v.currentTime, width: v.videoWidth,"
        " height: v.videoHeight, src: v.currentSrc, error: v.error ? v.error.code : 0} : null; })()",
        [answer](const nlohmann::json& result, const std::optional<platform::WebError>&) { *answer = result; });
    runUntil([&] { return answer->has_value(); });
    // No answer and a page without a film both give null, so the caller needs one test for "not
    // there yet".
    return answer->value_or(nullptr);
}

// The host shows story 1005 by its id: its one slide plays a film, its first range from the
// SDK's media cache and the rest from the server as it plays. The host waits until the film
// has played a second and takes a picture of the playing frame.
bool videoSlideStep() {
    auto window = screenWindow();
    auto home = std::make_shared<platform::ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    Kestrevane& sdk = Kestrevane::shared();
    std::optional<bool> shown;
    sdk.showStory("1005", home, std::nullopt, [&shown](bool done) { shown = done; });
    if (!runUntil([&] { return shown.has_value(); }) || !*shown) {
        say("   The story was not shown.");
        return false;
    }
    std::shared_ptr<platform::WebView> page;
    nlohmann::json film;
    // The film is asked about again and again, so the loop has a deadline of its own. It is tested
    // between two questions; filmNow() waits for its answer within a turn, so a turn that has
    // begun may end later than 20 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        // Searched for until it is found and then kept, since the reader builds its page some time
        // after showStory() has answered.
        if (!page) page = pageWebView(home->presentedViewController() ? home->presentedViewController()->view() : nullptr, "1005");
        if (page) film = filmNow(page);
        // The fields are read only when the answer is an object. An error ends the loop at once,
        // since waiting longer would not help; otherwise one second of playing time is enough.
        if (film.is_object() && (film["error"] != 0 || film["time"].get<double>() >= 1)) break;
        platform::MainQueue::shared().runFor(0.1);
    }
    // Tested anew, because the loop may also have ended by an error or by its deadline.
    const bool played = film.is_object() && film["error"] == 0 && film["time"].get<double>() >= 1;
    if (!played) {
        say("   The slide's film did not play: " + (film.is_null() ? std::string("no film on the page") : film.dump()) + ".");
    } else {
        // The page reads back the address its slide gave: one the engine's player cannot load
        // itself, so it played through the SDK's loopback media server.
        const std::string source = film["src"].get<std::string>();
        // Affects the wording only; the step succeeds with another address as well.
        const bool served = source.rfind("vod-asset:", 0) == 0;
        say("   The slide's film has played " + number(film["time"].get<double>()) + " s: " +
            std::to_string(film["width"].get<int>()) + " x " + std::to_string(film["height"].get<int>()) +
            " pixels, " + (served ? "its " + source + " handed to the engine's player by the SDK's loopback media server."
                                  : "from " + source + "."));
        pagePicture(page, "video-slide", "Story 1005's slide a second into its film: the film's second colour, green.");
    }
    bool closed = false;
    // Runs after a failure of the film too, so that no reader is left open. The result needs both:
    // the film played and the reader closed.
    sdk.closeReader([&closed] { closed = true; });
    runUntil([&] { return closed && !home->presentedViewController(); });
    return played && closed;
}

} // namespace

int main(int argc, char** argv) {
    // Looks at the first argument alone; others have no effect.
    const bool verbose = argc > 1 && std::strcmp(argv[1], "--verbose") == 0;
    ::signal(SIGPIPE, SIG_IGN);
    // The phone's screen; the web engine draws the pages at its scale too (its toolkit takes
    // the scale from GDK_SCALE, read when the engine starts), so that every picture of a screen
    // is drawn at the same scale.
    platform::Screen::main().configure({kScreenWidth, kScreenHeight}, kScreenScale);
    ::setenv("GDK_SCALE", std::to_string(static_cast<int>(kScreenScale)).c_str(), 1);

    // Declared before the other objects of main, so it is destroyed after them and the server is
    // there for as long as they are. `info` holds the key, the host and the certificate path that
    // the lines below hand to the SDK.
    Server server;
    if (!server.start(KESTREVANE_LOCAL_BACKEND)) {
        say("The local backend did not start.");
        return EXIT_FAILURE;
    }

    // The host's folders: caches and user defaults in a folder beside the demo, emptied at each
    // start and kept afterwards so the pages the SDK wrote can be looked at.
    const auto home = std::filesystem::canonical("/proc/self/exe").parent_path() / "demo-home";
    // Errors while emptying the folder are put here and not looked at. create_directories below
    // has no such argument and throws when the folder cannot be made.
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::filesystem::create_directories(home);
    // The pages play their own side of the SDK's bridges: without an engine that runs them the
    // demo cannot show them.
    if (const auto problem = pageEngineProblem(); !problem.empty()) {
        say("The demo needs a web engine that runs the pages' scripts: " + problem + ".");
        return EXIT_FAILURE;
    }
    // Made after the old folder was emptied, as the pictures go into a folder below it. The global
    // `album` points to this local object until main takes the pointer back near its end.
    ScreenAlbum screens(home / "screens");
    album = &screens;
    // The folders, the application's data, the certificates and the reachability monitor are all
    // set before Kestrevane::shared() is first asked for, so that the SDK finds them in place when
    // it starts.
    platform::FileManager::setCachesRoot((home / "caches").string());
    platform::UserDefaults::setStandardFilePath((home / "defaults.json").string());
    platform::AppInfo app;
    app.name = "Kestrevane Demo";
    app.bundleIdentifier = "com.example.kestrevane.demo";
    app.version = "1.0";
    app.build = "100";
    platform::AppInfo::setCurrent(app);
    // The server's certificate comes from its own certificate authority.
    NetworkService::shared().setCABundlePath(server.info["ca"]);
    platform::ReachabilityMonitor::setFactory([] { return std::make_shared<ConnectedMonitor>(); });

    Kestrevane& sdk = Kestrevane::shared();
    // Kept here as well as given to the SDK: the game step and the sign-out step read the recorded
    // requests from this object.
    auto logger = std::make_shared<DemoLogger>(verbose);
    sdk.setLogger(logger);
    // The session's shared assets (its fonts) are fetched when the session opens; a reader
    // waits for them. The host looks on, as a reader would.
    std::vector<std::string> assetStates;
    // Set before initWith(), so that the states are recorded from the session's opening on. The
    // list is a local of main and lives through all the steps; step 4 prints it.
    StoryAssetsManager::shared().addStateObserver([&](StoryAssetsState state) { assetStates.push_back(description(state)); });
    sdk.failureEvent = [](const KSVEvent::Failure& failure) {
        say("    [failure] " + failure.message +
            (failure.statusCode ? " (status " + std::to_string(*failure.statusCode) + ")" : std::string()));
    };
    // Carries the result from step to step. The headings are printed in any case, but a step runs
    // only while this says success, because the later steps use what the earlier ones have loaded.
    int status = EXIT_SUCCESS;

    say("1. The application starts the SDK with its service key and the signed-in user.");
    sdk.initWith(server.info["key"], std::nullopt,
                 Settings("demo-user", std::nullopt, false, {"sport"}, std::nullopt, std::nullopt, "en"));
    say("   SDK " + Kestrevane::VersionSDK() + " (build " + Kestrevane::BuildSDK() + "), server " +
        server.info["host"]);

    say("\n2. The home screen asks for the stories of its story widget.");
    // The outer optional says that the answer came, the inner one whether it holds stories. The
    // test below goes through both before the list is read.
    std::optional<std::optional<std::vector<WidgetStory>>> widget;
    sdk.getWidgetStories([&](std::optional<std::vector<WidgetStory>> stories) { widget = std::move(stories); });
    std::string firstStory;
    if (!runUntil([&] { return widget.has_value(); }) || !*widget) {
        say("   The widget stays empty: the stories did not arrive.");
        status = EXIT_FAILURE;
    } else {
        for (const auto& story : **widget) {
            say("   - \"" + story.title() + "\" (story " + story.id() + ", colour " + story.color() + ")");
            if (firstStory.empty()) firstStory = story.id();
        }
        const auto session = NetworkService::shared().session();
        say("   The SDK opened a server session for it" +
            std::string(session ? " (valid for " + std::to_string(session->expireIn) + " s)." : "."));
    }

    say("\n3. The reader opens on the first story of the feed: the SDK gets its page and the files of its");
    say("   first two slides ready before they are shown.");
    std::shared_ptr<Story> story;
    std::vector<std::shared_ptr<Story>> feedStories;
    if (status == EXIT_SUCCESS) {
        std::optional<NetworkResult> feed;
        NetworkService::shared().getFeed("default", {}, false, [&](NetworkResult result) { feed = std::move(result); });
        if (runUntil([&] { return feed.has_value(); }) && feed->isSuccess()) {
            const auto& bytes = feed->value();
            // The last argument switches exceptions off: text that is not JSON gives a discarded
            // value, for which is_object() is false, and the step then reports that the feed did
            // not arrive.
            auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
            if (json.is_object() && json.contains("stories") && json["stories"].is_array() && !json["stories"].empty()) {
                try {
                    story = Story::decode(json["stories"][0]);
                    // Decodes the whole list, the first story included, for the reader steps. The
                    // reader gets objects of its own and not `story`, which the caching below
                    // fills. A story that does not decode throws and ends the loop, leaving those
                    // before it in the list.
                    for (const auto& listed : json["stories"]) feedStories.push_back(Story::decode(listed));
                } catch (const std::exception& error) {
                    say("   The feed's first story does not decode: " + std::string(error.what()));
                }
            }
        }
    }
    if (!story) {
        // Printed only when the steps before went well; otherwise the feed was not asked for and
        // the line would be misleading.
        if (status == EXIT_SUCCESS) say("   The feed did not arrive.");
        status = EXIT_FAILURE;
    } else {
        say("   Story \"" + story->title + "\" (" + std::to_string(story->cardsCount()) + " slides), no content yet.");
        // Events arrive on the main queue, possibly after this step: the flags outlive it.
        auto ready = std::make_shared<bool>(false);
        auto failed = std::make_shared<bool>(false);
        CacheManager& cache = CacheManager::shared();
        // The cache works on a list of stories and is told to begin at index 0. The list holds
        // this one story, so the events printed below belong to it.
        cache.prefabList = CacheManager::Contents{story};
        cache.startCaching(0, [ready, failed](const std::string& id, std::optional<CacheEvent::Complete> complete,
                                              std::optional<CacheEvent::Failure> failure) {
            std::string what;
            // An event brings either `complete` or `failure`, each with several kinds. `ready` is
            // set by the Start kind, which comes when the first slides are done; the wait below
            // does not need the remaining slides.
            if (complete) {
                if (const auto* card = std::get_if<CacheEvent::Card>(&*complete)) {
                    what = "slide " + std::to_string(card->index + 1) + " is ready";
                } else if (const auto* stored = std::get_if<CacheEvent::ResourceStored>(&*complete)) {
                    what = "stored " + stored->resource->key;
                } else if (std::holds_alternative<CacheEvent::Content>(*complete)) {
                    what = "page written";
                } else {
                    what = std::holds_alternative<CacheEvent::Start>(*complete) ? "first slides done" : "all slides done";
                    *ready = *ready || std::holds_alternative<CacheEvent::Start>(*complete);
                }
            } else if (failure) {
                // A file that was not stored is printed and does not end the step, as the slides
                // may still become ready. Any other failure concerns the story as a whole and sets
                // `failed`.
                if (const auto* card = std::get_if<CacheEvent::Card>(&*failure)) {
                    what = "a file of slide " + std::to_string(card->index + 1) + " was not stored";
                } else {
                    what = "the story could not be fetched";
                    *failed = true;
                }
            }
            say("   [cache] story " + id + ": " + what);
        });
        if (!runUntil([&] { return *ready || *failed; }) || *failed) {
            say("   The story could not be made ready.");
            status = EXIT_FAILURE;
        } else {
            if (const auto page = story->htmlFileURL()) say("   Its page is " + page->path());
            const auto& slides = story->slides();
            if (!slides.empty()) say("   Slide 1 now points at the cached files:\n     " + slides[0].html);
        }
        // The cache is shared with the readers of the later steps. Its callback and what is left
        // in its queue belong to this step and are cleared, so that they do not mix with the work
        // of those readers.
        cache.event = nullptr;
        cache.taskQueue.clear();
    }

    say("\n4. The story's page asks the SDK's URL schemes for the session's font and for its video.");
    if (status == EXIT_SUCCESS) {
        // The last state has to be another one than "process". The result is not tested: if the
        // assets do not settle, the request for the font below shows it.
        runUntil([&] { return !assetStates.empty() && assetStates.back() != "process"; });
        std::string states;
        for (const auto& state : assetStates) states += (states.empty() ? "" : " -> ") + state;
        say("   Shared assets: " + (states.empty() ? std::string("none") : states) + ".");

        // The page's web view, with both handlers, as the reader's slide view registers them.
        platform::WebViewConfiguration configuration;
        configuration.setURLSchemeHandler(std::make_shared<AssetsSchemeHandler>([] { say("   (an asset is missing)"); }),
                                          AssetsSchemeHandler::scheme);
        configuration.setURLSchemeHandler(std::make_shared<VODAssetsSchemeHandler>(), VODAssetsSchemeHandler::scheme);
        auto page = platform::WebView::create(platform::Rect(0, 0, 375, 667), configuration);
        auto ask = [&](const std::string& address, std::optional<std::string> range) {
            // An address that does not parse is replaced by the file URL "/", so there is a
            // request in any case; the answer, or its absence, then tells the outcome.
            platform::URLRequest request(platform::URL::make(address).value_or(platform::URL::fileURL("/")));
            if (range) request.setValue(*range, "Range");
            auto task = page->engineStartSchemeTask(request);
            // A null task counts as finished, as there would be nothing to wait for; the function
            // then returns an empty optional, which show() prints as "no answer".
            runUntil([&] { return !task || task->isComplete(); });
            return task ? std::optional(task->answer()) : std::nullopt;
        };
        auto show = [](const std::string& what, const std::optional<platform::URLSchemeTask::Answer>& answer) {
            if (!answer || !answer->response) {
                say("   " + what + " -> no answer" + (answer && answer->error ? ": " + answer->error->localizedDescription : ""));
                return false;
            }
            say("   " + what + " -> " + std::to_string(answer->response->statusCode) + ", " +
                std::to_string(answer->bodyLength()) + " bytes");
            for (const auto& [name, value] : answer->response->allHeaderFields) say("     " + name + ": " + value);
            return true;
        };

        const auto font = StoryAssetsManager::shared().assets();
        // The list of assets is tested first, because the right side reads its first entry.
        // Without a font `served` is false and the step fails at its end, but the video is still
        // asked for.
        bool served = !font.empty() && show("story-asset://" + font[0].filename,
                                            ask("story-asset://" + font[0].filename, std::nullopt));
        // Step 3's pre-caching kept the first range of the story's streamed video; the page's
        // player asks for a part of it.
        std::optional<Resource> video;
        // Takes the first resource meant for streaming; the test of `video` keeps later ones from
        // replacing it. The entries are optionals and may be empty.
        for (const auto& slide : std::as_const(*story).slides()) {
            for (const auto& resource : slide.resources) {
                if (resource && resource->purpose == PurposeType::vod && !video) video = *resource;
            }
        }
        // Waits until the media cache lists the video with at least one stored range. An entry
        // without ranges is not enough: it has no bytes that could be answered.
        const bool cached = video && runUntil([&] {
            for (const auto& entry : FFCacheManager::shared().stack()) {
                if (entry.key == video->fileName && !entry.ranges.empty()) return true;
            }
            return false;
        });
        if (cached) {
            // The range is inclusive, so bytes 0 to 1023 are 1024 bytes. show() stands before
            // `served` in the && so that the answer is printed even when the font has failed
            // already.
            served = show("vod-asset://" + video->fileName + " (Range: bytes=0-1023)",
                          ask("vod-asset://" + video->fileName, "bytes=0-1023")) && served;
        } else {
            say("   The story's video was not pre-cached.");
        }
        if (!served || !cached) status = EXIT_FAILURE;
    }

    say("\n5. The user opens a game: the SDK launches it on the server, fetches its archive and resource"
        "\n   files, unpacks and checks them, and answers the path of its page. Opened again, the game"
        "\n   comes from disk without a request.");
    if (status == EXIT_SUCCESS) {
        std::optional<GameManager::LaunchResult> launch;
        GameManager::shared().launchGame("42", [&](GameManager::LaunchResult result) { launch = std::move(result); });
        auto game = std::make_shared<Game>("42");
        // A launch that fails does not end the step here: the game then goes on without the
        // server's data and getGame() below decides. The answer has to be applied before that
        // call, which works from this object.
        if (runUntil([&] { return launch.has_value(); }) && launch->isSuccess()) game->applyLaunchAnswer(launch->value());
        // Game downloads are announced on the request log with data type 4.
        std::atomic<int> transfers{0};
        auto& center = platform::NotificationCenter::defaultCenter();
        platform::ObserverToken counting(center, center.addObserver("CreateRequest", [&](const platform::Notification& n) {
            // The counter is atomic because the announcement may come on another thread than the
            // one that reads it.
            if (auto type = platform::userInfoValue<int>(n.userInfo, "dataType"); type && *type == 4) ++transfers;
        }));
        // The manager answers on its own queue; the host hands the answers to its main queue.
        auto open = [&](const std::shared_ptr<Game>& which, bool showProgress) {
            // Both are shared with the callbacks, because blocks that were put on the main queue
            // may still run after this function has returned, for instance when the wait has
            // reached its limit.
            auto answer = std::make_shared<std::optional<GameManager::GameResult>>();
            auto shown = std::make_shared<int>(-1);
            GameManager::shared().getGame(
                which,
                [shown, showProgress](double fraction) {
                    platform::MainQueue::shared().async([shown, showProgress, fraction] {
                        // Cuts the progress down to tenths: 0.42 gives 4 and prints "40%", and
                        // 0.47 then prints nothing new. The small addition keeps a value such as
                        // 2.9999999999, meant as 3, from being cut to 2. As `shown` starts at -1,
                        // a fraction of 0 is printed too.
                        const int tenth = static_cast<int>(fraction * 10 + 1e-9);
                        if (!showProgress || tenth <= *shown) return;
                        *shown = tenth;
                        say("   [game] " + std::to_string(tenth * 10) + "%");
                    });
                },
                [answer](GameManager::GameResult result) {
                    platform::MainQueue::shared().async([answer, result] { *answer = result; });
                });
            runUntil([&] { return answer->has_value(); });
            return *answer;
        };
        const auto first = open(game, true);
        if (!first || first->isFailure()) {
            say("   The game could not be made ready" +
                (first ? " (" + failureText(description(first->error()), first->error()) + ")." : std::string(".")));
            status = EXIT_FAILURE;
        } else {
            const auto index = std::filesystem::path(first->value().indexPath);
            const auto folder = index.parent_path();
            say("   Its page: " + index.string());
            say("   Its folder:");
            std::vector<std::string> entries;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
                entries.push_back(std::filesystem::relative(entry.path(), folder).string() +
                                  (entry.is_directory() ? "/" : " (" + std::to_string(entry.file_size()) + " bytes)"));
            }
            // The directory iterator gives no fixed order, so the lines are sorted to make two
            // runs comparable.
            std::sort(entries.begin(), entries.end());
            for (const auto& entry : entries) say("     " + entry);
            // Taken after the first opening has finished, so a difference later can come only from
            // the second one.
            const int before = transfers.load();
            // A copy of the game is opened, so the answer has to come from the files that are on
            // disk and not from the object that was just used. The proof is the same page path and
            // an unchanged number of transfers.
            const auto again = open(std::make_shared<Game>(*game), false);
            const bool fromDisk = again && again->isSuccess() && again->value().indexPath == first->value().indexPath && transfers.load() == before;
            say(fromDisk ? "   Opened again: the same page, straight from disk, without a request."
                         : "   Opened again, the game did not come from disk.");
            if (!fromDisk) status = EXIT_FAILURE;
        }
    }

    say("\n5a. The home screen shows the feed as a story list; the user taps the first cover, a story"
        "\n    not opened yet, and the reader grows out of it; when it closes the cover shows as opened.");
    // The step is skipped once something has failed, since && does not go on to its call. The
    // steps below use the same form.
    if (status == EXIT_SUCCESS && !storyListStep()) status = EXIT_FAILURE;

    say("\n5b. The home screen shows a list whose covers are videos: each cover plays its film, frame by"
        "\n    frame, and the host draws the screen while they play.");
    if (status == EXIT_SUCCESS && !videoCoversStep()) status = EXIT_FAILURE;

    say("\n6. The user opens the reader over the home screen on the feed's second story, swipes to the"
        "\n   next story, and the end of that last story closes the reader by itself.");
    if (status == EXIT_SUCCESS && !readerStep(feedStories)) status = EXIT_FAILURE;
    // Entries 1 and 2 exist here: readerStep() has checked for three stories, and this line is
    // reached with success only when that step went well.
    if (status == EXIT_SUCCESS &&
        !singleAndOnboardingSteps(feedStories[1]->serverID(), feedStories[2]->serverID()))
        status = EXIT_FAILURE;
    say("\n6e. The host shows story 1005, whose slide is a film: it plays in the page, its start from the"
        "\n    SDK's media cache and the rest from the server as it plays.");
    if (status == EXIT_SUCCESS && !videoSlideStep()) status = EXIT_FAILURE;

    say("\n7. The application preloads its in-app messages: the SDK writes each message's page and");
    say("   fetches its files, so that a message can later be shown without waiting. Then the user");
    say("   meets them on the home screen.");
    if (status == EXIT_SUCCESS) {
        // The messages' pages show the user's picture: the host names it for the SDK.
        KestrevaneAPI::shared().settingsAPI().setImagesPlaceholders({{"avatar", "https://" + server.info["host"] + "/media/avatar.png"}});
        std::optional<std::vector<InAppMessageData>> preloadedMessages;
        // The event brings the messages and the completion brings the result. They are separate
        // calls, so the wait below asks for both before the list is printed.
        sdk.inAppMessagesEvent = [&](const KSVEvent::IAMessage& event) {
            if (const auto* preloaded = std::get_if<KSVEvent::IAMessage::Preloaded>(&event.value)) {
                preloadedMessages = preloaded->messages;
            }
        };
        std::optional<Result<bool, KSVError>> preload;
        sdk.preloadInAppMessages(std::nullopt, std::nullopt, [&](Result<bool, KSVError> result) { preload = result; });
        if (!runUntil([&] { return preload.has_value() && preloadedMessages.has_value(); }) || preload->isFailure()) {
            say("   The messages could not be preloaded.");
            status = EXIT_FAILURE;
        } else {
            say("   [event] preloaded " + std::to_string(preloadedMessages->size()) + " messages:");
            for (const auto& data : *preloadedMessages) {
                say("     - message " + data.id.value_or("?") + " (campaign \"" + data.campaign.value_or("") + "\")");
            }
        }
        // The handler refers to `preloadedMessages`, which ends with this block, so an empty one
        // takes its place. The message step then sets its own.
        sdk.inAppMessagesEvent = [](const KSVEvent::IAMessage&) {};
    }
    if (status == EXIT_SUCCESS && !inAppMessagesStep(verbose)) status = EXIT_FAILURE;

    say("\n8. The host opens the story editor: the SDK loads the editor's description, then downloads"
        "\n   and unpacks the editor and answers the path of its page.");
    if (status == EXIT_SUCCESS) {
        bool described = false;
        EditorBundle::getEditorModelWith([&] { described = true; });
        runUntil([&] { return described; });
        // A copy of the SDK's value, so it does not change under the lines that print it and pass
        // it on. Empty means that the description did not load, whatever the callback said.
        const auto editor = sdk.editorModel;
        if (!editor) {
            say("   The editor's description did not load.");
            status = EXIT_FAILURE;
        } else {
            say("   Archive: " + editor->zipURL + " (editor " + editor->name() + ", version " + editor->version() + ")");
            say("   Its configuration: " + editor->config);
            auto& center = platform::NotificationCenter::defaultCenter();
            // One counter for the download and one for the unpacking, both at -1 so that 0% is
            // printed. The observers below hold references to them, so they have to be declared
            // before the tokens and thus outlive them.
            int shownDownload = -1;
            int shownUnzip = -1;
            // Makes an observer for one kind of progress. `what` is a string literal and can be
            // kept as a pointer; `shown` is a reference to the caller's counter. A notification
            // without a "progress" value counts as 0.
            auto progress = [](const char* what, int& shown) {
                return [what, &shown](const platform::Notification& n) {
                    const double fraction = platform::userInfoValue<double>(n.userInfo, "progress").value_or(0);
                    const int tenth = static_cast<int>(fraction * 10 + 1e-9);
                    if (tenth <= shown) return;
                    shown = tenth;
                    say(std::string("   [") + what + "] " + std::to_string(tenth * 10) + "%");
                };
            };
            platform::ObserverToken downloading(
                center, center.addObserver("editorZipDownloadProgress", progress("download", shownDownload)));
            platform::ObserverToken unzipping(center,
                                              center.addObserver("EditorUnzipProgress", progress("unpack", shownUnzip)));
            std::optional<Result<std::string, NetworkError>> answer;
            EditorBundle::getEditor(*editor, [&](Result<std::string, NetworkError> result) { answer = std::move(result); });
            runUntil([&] { return answer.has_value(); });
            // Tested in this order because the wait may have run out without an answer; the
            // message below has wording for both cases.
            if (!answer || answer->isFailure()) {
                say("   The editor could not be made ready" +
                    (answer ? " (" + failureText(answer->error().reason, answer->error()) + ")." : std::string(".")));
                status = EXIT_FAILURE;
            } else {
                say("   Its page: " + answer->value());
            }
        }
    }
    if (status == EXIT_SUCCESS) {
        say("   The user's stories screen lists the user's own stories after the editor cell:");
        if (!userStoriesStep()) status = EXIT_FAILURE;
    }

    say("\n8a. The user plays game 42 from the home screen: the game reader opens over it, the page and"
        "\n    the SDK talk (the page comes forward, asks the server, keeps its data, uploads a photo the"
        "\n    user picks), and the page's end closes the game.");
    if (status == EXIT_SUCCESS && !gameReaderStep(*logger)) status = EXIT_FAILURE;

    say("\n9. The host preloads banner place 7 so that its carousel can show at once: the SDK"
        "\n   writes each banner's page, then brings in their files.");
    if (status == EXIT_SUCCESS) {
        std::vector<std::string> preloadedIDs;
        bool preloadedEvent = false;
        // Counts on the event as well as the completion: the ids are printed from it, and a
        // preload that succeeds without this event fails the step further down.
        sdk.ksvBannerEvent = [&](const KSVEvent::KSVBanner& event) {
            if (auto preloaded = std::get_if<KSVEvent::KSVBanner::Preloaded>(&event.value)) {
                preloadedEvent = true;
                for (const auto& banner : preloaded->banners) preloadedIDs.push_back(banner.id.value_or("?"));
            }
        };
        std::optional<Result<bool, KSVError>> preload;
        sdk.preloadBanners("7", [&](Result<bool, KSVError> result) { preload = std::move(result); });
        if (!runUntil([&] { return preload.has_value(); }) || preload->isFailure()) {
            say("   The place could not be preloaded" +
                (preload ? " (" + preload->error().localizedDescription + ")." : std::string(".")));
            status = EXIT_FAILURE;
        } else {
            // The banners' pages ("bn_<id>_<version>.html") and the files their slides name
            // (kept under the keys the slide HTML used for them).
            std::vector<std::string> pages, files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(home / "caches")) {
                const std::string name = entry.path().filename().string();
                // Pages and files are told apart by their names alone, over the whole cache
                // folder. The dashes around the number keep 501 from matching inside a longer one.
                if (name.rfind("bn_", 0) == 0) pages.push_back(name);
                if (name.find("-501-") != std::string::npos || name.find("-502-") != std::string::npos) {
                    files.push_back(name + " (" + std::to_string(entry.file_size()) + " bytes)");
                }
            }
            std::sort(pages.begin(), pages.end());
            std::sort(files.begin(), files.end());
            for (const auto& page : pages) say("   Page: " + page);
            for (const auto& file : files) say("   File: " + file);
            std::string ids;
            for (const auto& id : preloadedIDs) ids += (ids.empty() ? "" : ", ") + id;
            say(preloadedEvent ? "   Event preloaded(place 7): banners " + ids : "   No preloaded event arrived.");
            // Place 7 is expected to have two banners, 501 and 502, with one page and one file
            // each. The counts must be exact, so a change of the fixture content has to be
            // followed here.
            if (!preloadedEvent || pages.size() != 2 || files.size() != 2) status = EXIT_FAILURE;
        }
        sdk.ksvBannerEvent = [](const KSVEvent::KSVBanner&) {};
    }
    if (status == EXIT_SUCCESS && !bannerCarouselStep()) status = EXIT_FAILURE;

    say("\n10. The user signs out: the SDK closes the server session with the reading statistics"
        "\n   still pending.");
    if (status == EXIT_SUCCESS) {
        bool signedOut = false;
        sdk.logOut(std::nullopt, std::nullopt, std::nullopt, [&] { signedOut = true; });
        // The callback and the logged request are both awaited, because the lines below read that
        // request from the log. This works without --verbose, since the logger stores requests in
        // either case.
        const bool closed = runUntil([&] { return signedOut && !logger->requests("/v2/session/close").empty(); });
        if (!closed) {
            say("   The session was not closed.");
            status = EXIT_FAILURE;
        } else {
            // The first matching request is the one of this sign-out. front() is allowed because
            // the wait has just seen that the list is not empty. An empty body is printed as
            // "(none)".
            const std::string body = loggedBody(logger->requests("/v2/session/close").front());
            say("   Reading rows sent with POST /v2/session/close: " + (body.empty() ? std::string("(none)") : body));
        }
    }

    say("\n11. Signed out, the user opens a screen that draws its own covers from a headless story list"
        "\n   and shows a stack feed tile: the covers arrive, the user taps the second one and reads its"
        "\n   slides in the reader, and the tile moves on.");
    if (status == EXIT_SUCCESS && !headlessListStep()) status = EXIT_FAILURE;

    // Written after a failed step too, so the pictures made up to then can still be looked
    // through. The path is empty when the file could not be written.
    const std::string index = screens.writeIndex();
    album = nullptr;
    say("\nPictures of what the user saw: " + std::to_string(screens.count()) + " in " + screens.folder().string() +
        (index.empty() ? " (the index could not be written)" : "; open " + index));
    // Missing pictures matter only when the steps themselves went well; after an earlier failure
    // the reason has been printed already and the exit status is set.
    if (status == EXIT_SUCCESS && (!picturesDrawn || index.empty())) {
        say("Not every picture could be drawn.");
        status = EXIT_FAILURE;
    }
    say(status == EXIT_SUCCESS ? "\nDemo finished." : "\nDemo failed.");
    return status;
}
