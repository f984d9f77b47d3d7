/*
 * Serves a web view's byte-range requests for media out of the shared cache manager. Starting a
 * task turns its Range header into an inclusive byte range, registers an operation under the
 * task's address and runs it. The operation asks FFCacheManager for the bytes, answers the task on
 * the main thread and then has the handler drop the registration. Stopping a task or destroying
 * the handler cancels the operation, and a cancelled operation discards its late result.
 */
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"

#include <charconv>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"
#include "KestrevaneSDK/platform/web/URLSchemeTask.h"

namespace kestrevane {

namespace {

// Removes each marker found, not just a leading one. The search resumes at the cut because the
// erase moves the remaining text there; text without a marker comes back unchanged.
std::string withoutVodMarker(std::string text) {
    const std::string marker = std::string(VODAssetsSchemeHandler::scheme) + "://";
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) text.erase(at, marker.size());
    return text;
}

// A whole decimal number with an optional leading "+" that fits 64 bits.
std::optional<std::int64_t> rangeBound(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // from_chars would accept a minus sign, so requiring a digit here keeps out negative bounds,
    // "+-5" and a lone "+".
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow sets the error, and an early stop means trailing characters: "12a" is refused
    // rather than read as 12.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

// ---- the operation ------------------------------------------------------------------------------

URLSchemeTaskOperation::URLSchemeTaskOperation(std::shared_ptr<platform::URLSchemeTask> urlSchemeTask,
                                               Resource resource, std::weak_ptr<VODAssetsSchemeHandler> handler,
                                               bool piece)
    : urlSchemeTask(std::move(urlSchemeTask)), resource(std::move(resource)), handler_(std::move(handler)),
      piece_(piece) {}

void URLSchemeTaskOperation::main() {
    if (isCancelled()) return;
    // The pending answer holds no ownership, so an operation dropped by the handler can go away
    // while the load is still running.
    const std::weak_ptr<URLSchemeTaskOperation> weak = weak_from_this();
    auto answer = [weak](FFCacheResult result) {
        auto operation = weak.lock();
        if (!operation || operation->isCancelled()) return;
        // A result already on the main thread is delivered at once, possibly before main()
        // returns.
        if (platform::MainQueue::isMainThread()) {
            operation->deliver(std::move(result));
            return;
        }
        // The queued block owns the operation until it runs. The task may be stopped in the
        // meantime, which is why deliver checks for cancellation again.
        platform::MainQueue::shared().async(
            [operation, result = std::move(result)]() mutable { operation->deliver(std::move(result)); });
    };
    if (piece_) FFCacheManager::shared().loadPiece(resource, std::move(answer));
    else FFCacheManager::shared().loadData(resource, std::move(answer));
}

void URLSchemeTaskOperation::deliver(FFCacheResult result) {
    if (isCancelled()) return;
    if (result.isFailure()) {
        urlSchemeTask->didFailWithError(result.error().webError());
    } else if (piece_ && result.value().data.empty()) {
        // A player's read from the media's end on: nothing is there.
        platform::HTTPHeaders headers{{"Access-Control-Allow-Origin", "*"}, {"Content-Length", "0"}};
        if (const auto length = result.value().completeLength)
            headers.setValue("bytes */" + std::to_string(*length), "Content-Range");
        urlSchemeTask->didReceive(platform::HTTPURLResponse::make(urlSchemeTask->request().url, 416, std::move(headers)));
        urlSchemeTask->didFinish();
    } else if (result.value().data.empty()) {
        // Outside piece mode an empty body counts as a failed load, not as the end of the media.
        urlSchemeTask->didFailWithError(FFCacheError::data("Response data is invalidate: Empty body").webError());
    } else {
        auto& read = result.value();
        const auto length = read.data.size();
        // The last byte follows from what was read, not from what was asked: 50 bytes from 100 on,
        // out of 1000, give "bytes 100-149/1000". The length is taken before the data is moved out
        // below.
        const auto last = resource.startRange + static_cast<std::int64_t>(length) - 1;
        platform::HTTPHeaders headers{
            {"Access-Control-Allow-Origin", "*"},
            {"Content-Range", "bytes " + std::to_string(resource.startRange) + "-" + std::to_string(last) + "/" +
                                  (read.completeLength ? std::to_string(*read.completeLength) : std::string("*"))},
            {"Content-Type", read.type},
            {"Content-Length", std::to_string(length)}};
        urlSchemeTask->didReceive(platform::HTTPURLResponse::make(urlSchemeTask->request().url, 206, std::move(headers)));
        urlSchemeTask->didReceive(std::move(read.data));
        urlSchemeTask->didFinish();
    }
    // Reached after success and failure alike; the handler may already be gone by then.
    if (auto handler = handler_.lock()) handler->answered(urlSchemeTask.get());
}

// ---- the handler --------------------------------------------------------------------------------

VODAssetsSchemeHandler::VODAssetsSchemeHandler() = default;

// Without a `serves` function, as after default construction, no file name is turned away.
VODAssetsSchemeHandler::VODAssetsSchemeHandler(std::function<bool(const std::string& fileName)> serves)
    : serves_(std::move(serves)) {}

VODAssetsSchemeHandler::~VODAssetsSchemeHandler() { cancelAllOperations(); }

void VODAssetsSchemeHandler::cancelAllOperations() {
    // The map is emptied before the first cancel, so the loop runs over a private copy.
    for (auto& [task, operation] : std::exchange(taskOperations_, {})) operation->cancel();
}

// Reads a closed range: "bytes=0-499" gives (0, 499). Empty pieces between dashes are skipped, so
// "bytes=-500" has one piece and is refused, as is "bytes=0-1,5-9" with three. The order of the
// bounds is left to the caller to check.
std::optional<std::pair<std::int64_t, std::int64_t>> VODAssetsSchemeHandler::parseRange(const std::string& value) {
    constexpr std::string_view unit = "bytes=";
    if (!std::string_view(value).starts_with(unit)) return std::nullopt;
    std::string rest = value;
    for (auto at = rest.find(unit); at != std::string::npos; at = rest.find(unit, at)) rest.erase(at, unit.size());
    std::vector<std::string_view> pieces;
    // The pieces are views into `rest`, which must stay unchanged from here on.
    std::string_view text = rest;
    while (!text.empty()) {
        const auto dash = text.find('-');
        const auto piece = text.substr(0, dash);
        if (!piece.empty()) pieces.push_back(piece);
        if (dash == std::string_view::npos) break;
        text.remove_prefix(dash + 1);
    }
    if (pieces.size() != 2) return std::nullopt;
    const auto start = rangeBound(pieces[0]);
    const auto end = rangeBound(pieces[1]);
    if (!start || !end) return std::nullopt;
    return std::make_pair(*start, *end);
}

// Accepts only a start with nothing after the dash: "bytes=1000-" gives 1000. "bytes=-" leaves no
// digits and "bytes=0-499" does not end in a dash, so both give nothing.
std::optional<std::int64_t> VODAssetsSchemeHandler::parseOpenRange(const std::string& value) {
    constexpr std::string_view unit = "bytes=";
    std::string_view text = value;
    if (!text.starts_with(unit) || !text.ends_with("-")) return std::nullopt;
    text.remove_prefix(unit.size());
    text.remove_suffix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int64_t start = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), start);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The piece's last byte must fit too.
    if (start > std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(pieceLength)) return std::nullopt;
    return start;
}

void VODAssetsSchemeHandler::webViewStart(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) {
    const auto& request = task->request();
    auto refuse = [&task](std::string message) { task->didFailWithError(FFCacheError::data(std::move(message)).webError()); };
    const auto header = request.value("Range");
    if (!header) return refuse("Range not found");
    // An open range is a player streaming: it gets a piece of what follows.
    const auto from = parseOpenRange(*header);
    // Both ends are inclusive, hence the minus one. The sum cannot overflow because parseOpenRange
    // has already refused starts too close to the limit.
    const auto range = from ? std::make_pair(*from, *from + static_cast<std::int64_t>(pieceLength) - 1) : parseRange(*header);
    if (!range) return refuse("Invalide range - " + *header);
    const auto [start, end] = *range;
    // Equal bounds pass: 0-0 asks for one byte.
    if (end < start) return refuse("Invalide range - [" + std::to_string(start) + "..." + std::to_string(end) + "]");

    Resource resource;
    resource.index = 0;
    resource.url = request.url.absoluteString();
    resource.fileName = withoutVodMarker(resource.url);
    // Media the page's content does not list is no file of this page's.
    if (serves_ && !serves_(resource.fileName))
        return task->didFailWithError(FFCacheError::resource("Valid URL not found").webError());
    resource.purpose = PurposeType::vod;
    resource.startRange = start;
    resource.endRange = end;
    auto operation = std::make_shared<URLSchemeTaskOperation>(task, std::move(resource), weak_from_this(), from.has_value());
    auto& slot = taskOperations_[task.get()];
    // A second start for the same task replaces the first operation, which must be cancelled so
    // that the task is not answered twice.
    if (slot) slot->cancel();
    slot = operation;
    // Must come after registration: an answer delivered at once erases the map entry, leaving
    // `slot` dangling, while the local pointer keeps the operation alive.
    operation->main();
}

void VODAssetsSchemeHandler::webViewStop(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) {
    const auto found = taskOperations_.find(task.get());
    if (found == taskOperations_.end()) return;
    // Cancelling comes before erasing, since a block already queued may still own the operation
    // and would otherwise answer a stopped task.
    found->second->cancel();
    taskOperations_.erase(found);
}

// Finds nothing to erase when the task was stopped while its answer was being delivered.
void VODAssetsSchemeHandler::answered(const platform::URLSchemeTask* task) {
    const auto found = taskOperations_.find(task);
    if (found != taskOperations_.end() && found->second->urlSchemeTask.get() == task) taskOperations_.erase(found);
}

} // namespace kestrevane
