// The backend's JSON answers decoded into the models: any input either decodes or is refused
// with a DecodingError (nothing else is thrown), and what decodes encodes into JSON that
// decodes again, the same way the second time (a session's expiry, read from the clock,
// aside). A story, its cover record and a feed (which holds stories) are the exception by
// design: they write the id as text but read only a number, so their encoding is only
// checked to be JSON.
#include <functional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/models/KSVBackground.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/models/SimpleStory.h"
#include "KestrevaneSDK/models/Slide.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/models/StoryAsset.h"
#include "KestrevaneSDK/models/Timeline.h"
#include "KestrevaneSDK/models/WebViewRequest.h"
#include "KestrevaneSDK/network/SessionObject.h"
#include "KestrevaneSDK/network/UploadServerEndpoint.h"

namespace {

using kestrevane::DecodingError;
using kestrevane::JSON;
using kestrevane::OrderedJSON;

struct Model {
    const char* name;
    std::function<OrderedJSON(const JSON&)> decodeAndEncode;
    bool decodesItsEncoding;
    /// False where decoding reads the clock (a session's expiry is "now" + its lifetime).
    bool sameEncodingAgain = true;
};

template <class T>
OrderedJSON valueRoundTrip(const JSON& json) {
    return T::decode(json).encode();
}

template <class T>
OrderedJSON pointerRoundTrip(const JSON& json) {
    return T::decode(json)->encode();
}

const std::vector<Model>& models() {
    static const std::vector<Model> all = {
        {"Story", pointerRoundTrip<kestrevane::Story>, false},
        {"FeedStories", pointerRoundTrip<kestrevane::FeedStories>, false},
        {"SimpleStory", valueRoundTrip<kestrevane::SimpleStory>, false},
        {"Slide", valueRoundTrip<kestrevane::Slide>, true},
        {"Resource", pointerRoundTrip<kestrevane::Resource>, true},
        {"StoryAsset", valueRoundTrip<kestrevane::StoryAsset>, true},
        {"Timeline", valueRoundTrip<kestrevane::Timeline>, true},
        {"KSVBackground", valueRoundTrip<kestrevane::KSVBackground>, true},
        {"WebViewRequest", valueRoundTrip<kestrevane::WebViewRequest>, true},
        {"SessionObject", valueRoundTrip<kestrevane::SessionObject>, true, false},
        {"UploadServerEndpoint", valueRoundTrip<kestrevane::UploadServerEndpoint>, true},
    };
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrevane::fuzz::privateHome();
    JSON json;
    try {
        json = kestrevane::parseJSON(kestrevane::fuzz::text(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    // The input may be one model or hold one under any top-level key.
    std::vector<const JSON*> candidates{&json};
    if (json.is_object()) {
        for (const auto& [key, value] : json.items()) candidates.push_back(&value);
    }
    for (const JSON* candidate : candidates) {
        for (const auto& model : models()) {
            OrderedJSON first;
            try {
                first = model.decodeAndEncode(*candidate);
            } catch (const DecodingError&) {
                continue;
            }
            const std::string written = first.dump();
            if (!model.decodesItsEncoding) continue;
            OrderedJSON second;
            try {
                second = model.decodeAndEncode(JSON::parse(written));
            } catch (const DecodingError& error) {
                kestrevane::fuzz::fail("an encoded model decodes again",
                                       std::string(model.name) + ": " + error.what() + " in " + written);
            }
            if (model.sameEncodingAgain) {
                FUZZ_CHECK(first == second, std::string(model.name) + ": " + written + " then " + second.dump());
            }
        }
    }
    return 0;
}
