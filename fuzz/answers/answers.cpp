// The backend's answers about messages, banner places, games and the editor, decoded as their
// services decode them: any input either decodes or is refused (a DecodingError where the
// model throws, no value where it answers with none), nothing else is thrown and nothing
// recurses with the input's depth. What decodes keeps the promises of its header: a message
// or a banner has a ratio that can size it, and it can be written out again.
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/models/ContentRatio.h"
#include "KestrevaneSDK/models/Editor.h"
#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/models/SingleGame.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/ugc/EditorBundle.h"

namespace {

using kestrevane::DecodingError;
using kestrevane::JSON;
using kestrevane::OrderedJSON;

void checkMessage(const kestrevane::IAMessage& message) {
    if (message.appearance && message.appearance->ratio) {
        FUZZ_CHECK(kestrevane::isSoundContentRatio(*message.appearance->ratio),
                   "a message ratio that cannot size a card: " + std::to_string(*message.appearance->ratio));
    }
}

void checkPlace(const kestrevane::KSVBannerPlace& place) {
    for (const auto& banner : place.banners) {
        if (banner && banner->appearance) {
            FUZZ_CHECK(kestrevane::isSoundContentRatio(banner->appearance->ratio),
                       "a banner ratio that cannot size a banner: " + std::to_string(banner->appearance->ratio));
        }
    }
}

// Decodes and checks; what decodes is written out (messages and banners write their id as a
// text that decoding does not take back, so their encoding is only checked to be JSON).
template <class Decode, class Encode, class Check>
void decodeAndWrite(const JSON& json, Decode decode, Encode encode, Check check) {
    try {
        auto value = decode(json);
        check(value);
        (void)encode(value).dump();
    } catch (const DecodingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrevane::fuzz::privateHome();
    const auto text = kestrevane::fuzz::text(data, size);

    // The game answers and the editor's description read the bytes themselves.
    try {
        (void)kestrevane::SingleGame::decodeAnswer(text);
    } catch (const DecodingError&) {
    }
    try {
        (void)kestrevane::PreloadGame::decodeList(text);
    } catch (const DecodingError&) {
    }
    if (auto editor = kestrevane::EditorBundle::editorModel(kestrevane::Data(text.begin(), text.end()))) {
        FUZZ_CHECK(JSON::accept(editor->config), "an editor configuration that is no JSON text: " + editor->config);
    }

    JSON json;
    try {
        json = kestrevane::parseJSON(text);
    } catch (const DecodingError&) {
        return 0;
    }
    using kestrevane::IAMessage;
    using kestrevane::KSVBannerPlace;
    decodeAndWrite(
        json, [](const JSON& value) { return kestrevane::IAMessages::decode(value); },
        [](const kestrevane::IAMessages& list) { return kestrevane::encodeList(list.messages); },
        [](const kestrevane::IAMessages& list) {
            for (const auto& message : list.messages)
                if (message) checkMessage(*message);
        });
    decodeAndWrite(
        json, [](const JSON& value) { return IAMessage::decode(value); },
        [](const std::shared_ptr<IAMessage>& message) { return message->encode(); },
        [](const std::shared_ptr<IAMessage>& message) { checkMessage(*message); });
    try {
        (void)kestrevane::decodeValue<std::vector<kestrevane::IAMessageLimit>>(json);
    } catch (const DecodingError&) {
    }
    decodeAndWrite(
        json, [](const JSON& value) { return KSVBannerPlace::decode(value); },
        [](const KSVBannerPlace& place) { return place.encode(); }, checkPlace);
    return 0;
}
