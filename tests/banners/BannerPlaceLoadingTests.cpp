// Loading a banner place: the request it sends, and the order in which caller and host hear
// of each outcome.
#include <gtest/gtest.h>

#include "KestrevaneSDK/banners/KSVBannersService.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "testing/Fixtures.h"
#include "tests/banners/BannerTestSupport.h"

namespace kestrevane::testing {
namespace {

using nlohmann::json;

// Writes the banner records of the library's log into a journal as "log:<error>".
class BannerLogJournal final : public KSVLoggerProtocol {
public:
    // Holds a reference, so the journal must outlive the logger; a test that installs one has to
    // take it out again.
    explicit BannerLogJournal(BannerJournal& journal) : journal_(journal) {}
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override {
        // Records of other levels are ignored; a banner record without an error is journalled as a
        // bare "log:".
        if (object.data.level == KSVLogLevel::banner) journal_.add("log:" + object.error.value_or(""));
    }

private:
    BannerJournal& journal_;
};

class BannerPlaceLoadingTest : public BannerTest {
protected:
    // Loads `placeID` and journals the outcome as "done:<first banner ids>" or "done:<error>";
    // returns once it is there.
    void load(const std::string& placeID) {
        bool done = false;
        // The service object is a temporary that ends with this statement, while the request goes
        // on and still reports to the callback.
        KSVBannersService().loadPlace(placeID, [this, &done](KSVBannersService::PlaceResult result) {
            if (result.isSuccess()) {
                std::string ids;
                for (const auto& banner : result.value().banners) ids += banner->serverID() + ";";
                // A place 7 with banners 501 and 502 reads "done:place 7 501;502;", and one
                // without banners ends in the space after its id.
                journal.add("done:place " + std::to_string(result.value().id) + " " + ids);
            } else {
                journal.add("done:" + description(result.error()));
            }
            done = true;
        });
        // The wait ends at the completion. `settle` then lets work queued behind it finish, so
        // reports that follow the caller's answer are in the journal too.
        ASSERT_TRUE(waitFor([&] { return done; }));
        settle();
    }
};

TEST_F(BannerPlaceLoadingTest, ThePlaceRequestCarriesTheTagsAndTheIdAsOnePathSegment) {
    start();
    Kestrevane::shared().setTags({"fashion", "spring"});
    backend.route("GET", "/v2/banner/place/7", BackendAnswer::jsonText(fixtureText("banner_place.json", backend.baseURL())));
    // The slash of "../x" has to arrive as %2F. Sent as it is, it would split the id into two
    // segments and this route would not be met.
    backend.route("GET", "/v2/banner/place/..%2Fx", BackendAnswer::json({{"id", 8}, {"banners", json::array()}}));
    load("7");
    load("../x");

    // The second place decodes with an empty banner list, which counts as a success.
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"done:place 7 501;502;", "done:place 8 "}));
    const auto sent = backend.requests("GET", RouteMatch::prefix("/v2/banner/place/"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].queryValue("tags"), "fashion,spring");
    EXPECT_EQ(sent[0].queryValue("expand"), "layout,script,banners.slides,banners.layout");
    EXPECT_EQ(sent[0].queryValue("src_list"), "1");
    // The path is compared in its encoded form, which shows that the id stayed one segment.
    EXPECT_EQ(sent[1].path, "/v2/banner/place/..%2Fx");
}

TEST_F(BannerPlaceLoadingTest, EachFailureIsToldOnceInItsOrder) {
    struct Case {
        const char* name;
        BackendAnswer answer;
        std::vector<std::string> expected;
    };
    // A failed request is logged before it is reported, whereas an answer that arrives but cannot
    // be decoded brings no log record. In all three cases the notice comes before the host's
    // event, and the caller hears last, with the same `task` error.
    const std::vector<Case> cases = {
        {"server error", BackendAnswer::text("down", "text/plain", 500),
         {"log:Banners place request failed: task", "post:BannersFailure:Banners place loading failure",
          "event:bannersFailure:Banners place loading failure", "done:task"}},
        {"not a place", BackendAnswer::json({{"id", 7}, {"banners", {{{"id", "7"}}}}}),
         {"post:BannersFailure:Banners place decoding failure", "event:bannersFailure:Banners place decoding failure",
          "done:task"}},
        {"not JSON", BackendAnswer::text("<html>", "text/html"),
         {"post:BannersFailure:Banners place decoding failure", "event:bannersFailure:Banners place decoding failure",
          "done:task"}},
    };
    start();
    // The journal is the fixture's: the logger that writes into it goes with the test.
    struct LoggerRestore {
        // Reads the current logger when `restore` is built, so it must stand before the
        // `setLogger` call below. The destructor puts that logger back on each way out of the
        // test.
        std::shared_ptr<KSVLoggerProtocol> previous = Kestrevane::shared().logger();
        ~LoggerRestore() { Kestrevane::shared().setLogger(previous); }
    } restore;
    Kestrevane::shared().setLogger(std::make_shared<BannerLogJournal>(journal));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied per case, since the expected lists are compared whole and in order.
        journal.clear();
        backend.route("GET", "/v2/banner/place/7", c.answer);
        ::testing::internal::CaptureStdout();
        // An ASSERT failing inside `load` returns from `load` alone, so the capture is still
        // closed on the next line.
        load("7");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the library writes nothing to standard output";
        // The network client's own request-failure report is not the place loader's.
        std::vector<std::string> seen;
        for (const auto& entry : journal.entries()) {
            // Both spellings are needed: the host's event is journalled with a small first letter,
            // while a notice name begins with a capital.
            if (entry.find("requestFailure") == std::string::npos && entry.find("RequestFailure") == std::string::npos) {
                seen.push_back(entry);
            }
        }
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(BannerPlaceLoadingTest, OfflineTheCallerHearsFirstAndNothingIsSent) {
    start();
    goOffline();
    // Still false while `loadPlace` is on the stack, which lets the callback tell a call made
    // inside it from a later one.
    bool returned = false;
    KSVBannersService().loadPlace("7", [&](KSVBannersService::PlaceResult result) {
        journal.add(std::string("done:") + (returned ? "late" : "before returning") + ":" +
                    (result.isFailure() ? description(result.error()) : "place"));
    });
    returned = true;
    settle();
    // The caller is answered before `loadPlace` returns, and the notice and the event come after
    // that. This is the reverse of the order for a request that was sent and failed.
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"done:before returning:task", "post:NetworkFailure:No internet connection",
                                        "event:networkFailure:No internet connection"}));
    // No request reached the backend, so the failure was decided before sending.
    EXPECT_EQ(hits("/v2/banner/place/7"), 0u);
}

} // namespace
} // namespace kestrevane::testing
