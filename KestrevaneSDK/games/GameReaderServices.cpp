// The game reader's side of the bridge services: sharing, the upload answer and the goods
// widget's delegate operations.
#include <utility>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"

#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/games/GameScripts.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/ActivityViewController.h"
#include "KestrevaneSDK/platform/ui/PopoverPresentationController.h"
#include "KestrevaneSDK/reader/ReaderShare.h"
#include "KestrevaneSDK/slide/GoodsView.h"
#include "KestrevaneSDK/ugc/FileUploadRecords.h"
#include "KestrevaneSDK/util/UIDevice.h"
#include "KestrevaneSDK/util/ViewHelpers.h"

namespace kestrevane {

void GameReader::share(const nlohmann::json& body) {
    shareID = body.value("id", std::string());
    std::optional<std::string> payload;
    if (auto config = body.find("config"); config != body.end() && config->is_object()) {
        if (auto found = config->find("payload"); found != config->end() && found->is_string())
            payload = found->get<std::string>();
    }
    // A large picture is decoded off the main thread: the share goes on once it is read, unless
    // the reader went meanwhile or the game asked for another share (even of the same id), which
    // takes its place: the page hears that the one it replaced was not shared.
    std::weak_ptr<GameReader> weak = weakSelf();
    const auto reading = ++shareReading_;
    readerShareContent(body, true, [weak, id = shareID, payload, reading](std::optional<ReaderShareContent> content) {
        auto reader = weak.lock();
        if (!reader) return;
        if (reader->shareReading_ != reading) {
            if (content) reader->evaluate(GameScripts::shareComplete(id, false));
            return;
        }
        reader->shareContent(std::move(content), payload, id);
    });
}

void GameReader::shareContent(std::optional<ReaderShareContent> content, const std::optional<std::string>& payload,
                              const std::string& id) {
    if (!content) return; // nothing to share: nothing shown, nothing answered
    std::weak_ptr<GameReader> weak = weakSelf();
    if (auto customShare = Kestrevane::shared().customShare) {
        SharingObject object;
        object.text = content->text;
        object.images = content->images;
        object.link = content->link;
        object.payload = payload;
        auto answered = std::make_shared<bool>(false);
        customShare(object, [weak, id, answered](bool shared) {
            if (std::exchange(*answered, true)) return; // the page hears of a share once
            if (auto reader = weak.lock()) reader->evaluate(GameScripts::shareComplete(id, shared));
        });
        return;
    }
    auto sheet = std::make_shared<platform::ActivityViewController>(content->items);
    sheet->completionWithItemsHandler = [weak, id](std::optional<std::string>, bool completed, std::vector<std::any>,
                                                   std::optional<std::string> error) {
        auto reader = weak.lock();
        if (!reader) return;
        // A sheet that failed did not share: the page is told so, once.
        reader->evaluate(GameScripts::shareComplete(id, completed && !error));
        // A later share, asked for while this sheet was shown, keeps its own id.
        if (reader->shareID == id) reader->shareID.clear();
    };
    // On a pad the sheet is a pop-over: without a point to come from it would not be shown.
    if (UIDevice::isIpad()) {
        if (auto popover = sheet->popoverPresentationController()) {
            popover->setSourceView(centredPopoverAnchor(*view(), shareAnchor_));
        }
    }
    present(sheet, true);
}

void GameReader::sendUploadResult(const FileUploadOptions& options, const std::optional<std::string>& response) {
    const std::string json = FilesUploadAnswer::json(options, response);
    const std::string script = GameScripts::editorCallback(options.cb, json);
    logMessage(KSVLogLevel::reader, "\ncallback: " + script, "sendUploadResult(options:response:)", __LINE__);
    std::weak_ptr<GameReader> weak = weakSelf();
    platform::MainQueue::shared().async([weak, script] {
        if (auto reader = weak.lock()) reader->evaluate(script);
    });
}

void GameReader::getGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) {
    if (auto opener = delegate.lock()) return opener->getGoodsObject(skus, std::move(complete));
    // The host's lookup, or a close when it has none (the widget would wait for ever).
    Kestrevane::shared().readerGetGoodsObject(skus, std::move(complete));
}

void GameReader::goodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item) {
    if (auto opener = delegate.lock()) return opener->goodItemSelected(item);
    if (auto callback = Kestrevane::shared().goodItemSelected) callback(item, StoriesType::single());
}

void GameReader::goodsViewDidClose(const std::optional<std::string>& widgetID) {
    // The page hears of each widget's end once.
    if (!std::exchange(goodsShowing, false)) return;
    if (!webView()) return;
    evaluate(GameScripts::goodsWidgetComplete(widgetID.value_or("")));
    evaluate("resumeUI();");
}

void GameReader::customGoodsControllerDidClose(const std::shared_ptr<CustomGoodsController>& controller) {
    goodsShowing = false;
    if (webView()) {
        evaluate(GameScripts::goodsWidgetComplete(controller ? controller->widgetID.value_or("") : ""));
        evaluate("resumeUI();");
    }
    if (controller) controller->dismiss(true);
}

} // namespace kestrevane
