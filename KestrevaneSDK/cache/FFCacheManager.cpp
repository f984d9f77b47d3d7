/*
 * Serves byte ranges of media files from a cache folder and fetches over HTTP what the folder
 * lacks, keeping the ranges it has written in a property-list index. A read is checked on the
 * calling thread, then moves to the file queue, which compares the index file's stamp with a
 * shared snapshot. If they match, the snapshot decides between disk and network; otherwise the
 * index queue rereads the file first. After a fetch the caller is answered first, then the bytes
 * go to the file, and last their range goes to the index. The in-memory index changes on one
 * serial queue only.
 */
#include "KestrevaneSDK/cache/FFCacheManager.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/network/DownloadRequest.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/AsciiText.h"
#include "KestrevaneSDK/platform/foundation/FileHandle.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/PlistXML.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/StepTrampoline.h"

namespace kestrevane {

namespace {

// Holds the index and the media files side by side, so removing this folder drops both together.
constexpr const char* kMediaFolderName = "FFCache";
constexpr const char* kMediaIndexName = "ffCache.plist";
constexpr double kRangeRequestTimeout = 15;
// A URL that contains this text anywhere is not fetched as it stands; `decide` puts the `baseURL`
// recorded in the index entry in its place.
constexpr const char* kVodAssetMarker = "vod-asset://";
constexpr const char* kBadAnswer = "Response data is invalidate: ";

// Both ends are inclusive, as in every range here: 0 and 99 give "[0...99]", which is 100 bytes.
std::string rangeText(std::int64_t start, std::int64_t end) {
    return "[" + std::to_string(start) + "..." + std::to_string(end) + "]";
}

// A "Content-Range" value "bytes <first>-<last>/<complete length or *>": the first and last
// byte and, unless "*", the media's whole length; nothing for another form.
struct ContentRange {
    // First and last byte, both inclusive and zero-based, so a media of 1000 bytes ends at 999.
    std::array<std::int64_t, 2> range;
    std::optional<std::int64_t> completeLength;
};

// The whole text must be a number, so "12a" and an empty text give nothing. A number too large for
// 64 bits is still consumed to its end but leaves `value` at -1; each check in `contentRange` then
// refuses it, which is why the start value must stay negative.
std::optional<std::int64_t> contentRangeNumber(std::string_view text) {
    std::int64_t value = -1;
    if (text.empty() || std::from_chars(text.data(), text.data() + text.size(), value).ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<ContentRange> contentRange(const std::string& value) {
    std::string_view text = value;
    constexpr std::string_view prefix = "bytes ";
    if (!text.starts_with(prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());
    const auto dash = text.find('-');
    const auto slash = text.find('/');
    // The slash must follow the dash, or the count passed to the second `substr` below would wrap
    // around.
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
    const auto first = contentRangeNumber(text.substr(0, dash));
    const auto last = contentRangeNumber(text.substr(dash + 1, slash - dash - 1));
    // Also catches the -1 left by an overflowing number: as the first byte it is negative, as the
    // last byte it lies below the first.
    if (!first || !last || *first < 0 || *last < *first) return std::nullopt;
    ContentRange parsed{{*first, *last}, std::nullopt};
    const auto length = text.substr(slash + 1);
    if (length != "*") {
        parsed.completeLength = contentRangeNumber(length);
        // The last byte must lie inside the media: with last byte 99, a length of 100 passes and
        // 99 is refused.
        if (!parsed.completeLength || *parsed.completeLength <= *last) return std::nullopt;
    }
    return parsed;
}

// Builds an array with one dictionary per entry, each range being a two-element array.
// `mediaEntriesFromDocument` reads the same field names back, so the two must change together.
platform::PlistValue mediaIndexDocument(const std::vector<FFCacheObject>& entries) {
    platform::PlistValue::Array items;
    items.reserve(entries.size());
    for (const auto& entry : entries) {
        platform::PlistValue::Array ranges;
        ranges.reserve(entry.ranges.size());
        for (const auto& range : entry.ranges) {
            platform::PlistValue::Array pair;
            pair.reserve(2);
            pair.emplace_back(range[0]);
            pair.emplace_back(range[1]);
            ranges.emplace_back(std::move(pair));
        }
        platform::PlistValue::Dictionary item;
        item.emplace("key", entry.key);
        item.emplace("baseURL", entry.baseURL);
        item.emplace("contentType", entry.contentType);
        item.emplace("ranges", std::move(ranges));
        // An unknown length is left out rather than written as a placeholder; the reader turns a
        // missing field back into an empty optional.
        if (entry.length) item.emplace("length", *entry.length);
        items.emplace_back(std::move(item));
    }
    return platform::PlistValue(std::move(items));
}

// The entries of an index document, or why it is refused.
Result<std::vector<FFCacheObject>, std::string> mediaEntriesFromDocument(const platform::PlistValue& document) {
    using R = Result<std::vector<FFCacheObject>, std::string>;
    const auto* items = document.asArray();
    if (!items) return R::failure("The index is not an array");
    std::vector<FFCacheObject> entries;
    // Keys met so far; of several entries with the same key the first is kept.
    std::unordered_set<std::string> seen;
    for (const auto& item : *items) {
        const auto* fields = item.asDictionary();
        if (!fields) return R::failure("An index entry is not a dictionary");
        // Gives null for an absent field, so the single check below covers all the text fields at
        // once.
        auto text = [&](const char* name) -> const std::string* {
            const auto found = fields->find(name);
            return found == fields->end() ? nullptr : found->second.asString();
        };
        const auto* key = text("key");
        const auto* baseURL = text("baseURL");
        const auto* contentType = text("contentType");
        const auto rangesField = fields->find("ranges");
        const auto* ranges = rangesField == fields->end() ? nullptr : rangesField->second.asArray();
        // One malformed entry refuses the whole document, and `readIndex` then starts over with an
        // empty cache. A bad length or an unusable key is treated more mildly further down.
        if (!key || !baseURL || !contentType || !ranges) return R::failure("An index entry lacks a field");
        FFCacheObject entry{*key, *baseURL, *contentType, {}, std::nullopt};
        // The media's length, recorded once known (an index without it is read as well).
        if (const auto length = fields->find("length"); length != fields->end()) {
            // A length of another type, or one that is zero or negative, is ignored and the entry
            // stays with its length unknown.
            if (length->second.isInteger() && *length->second.asInteger() > 0) entry.length = *length->second.asInteger();
        }
        for (const auto& range : *ranges) {
            const auto* pair = range.asArray();
            // The order matters: the size is tested before the elements are indexed, and their
            // type before `asInteger` is dereferenced. Equal ends are accepted, as 5 to 5 is a
            // range of one byte.
            if (!pair || pair->size() != 2 || !(*pair)[0].isInteger() || !(*pair)[1].isInteger() ||
                *(*pair)[0].asInteger() > *(*pair)[1].asInteger()) {
                return R::failure("An index range is not a pair of ascending integers");
            }
            entry.ranges.push_back({*(*pair)[0].asInteger(), *(*pair)[1].asInteger()});
        }
        // The key doubles as the file name joined to the folder path, so it has to pass the same
        // check that `begin` applies to a read. A failing or repeated key drops just this entry.
        if (!isSafeCacheFileName(entry.key) || !seen.insert(entry.key).second) continue;
        entries.push_back(std::move(entry));
    }
    return R::success(std::move(entries));
}

} // namespace

// State and work behind the manager. Work that is queued or waits for the network captures a
// `shared_ptr` to this object, so it can finish after the manager itself is gone.
struct FFCacheManager::Impl : std::enable_shared_from_this<FFCacheManager::Impl> {
    // What one read needs of its resource, copied when the read starts.
    struct RangeRead {
        std::string url;
        // Name of the media file in the folder and, at the same time, the key of its index entry.
        std::string fileName;
        std::string contentType;
        std::int64_t start = 0;
        // Inclusive; `plan` and `readRange` may lower it for a piece, but not for a plain read.
        std::int64_t end = 0;
        // A piece: `end` is the most wanted; the read gives what one recorded range holds from
        // `start` on, or fetches up to the next recorded range.
        bool piece = false;
    };

    // Owns `stack` and the index file. Being serial, it lets a load or an added range finish
    // before the next one begins.
    std::shared_ptr<platform::DispatchQueue> queue =
        platform::DispatchQueue::create("com.kestrevane.ffcache", platform::DispatchQueue::Attributes::serial);
    // Reads and writes the media files. Being serial, it keeps a read from overlapping a write to
    // the same file.
    std::shared_ptr<platform::DispatchQueue> fileWRQueue =
        platform::DispatchQueue::create("com.kestrevane.fileWRQueue", platform::DispatchQueue::Attributes::serial);

    // Guards `root`, which callers read on their own threads while `setup` may be filling it in.
    mutable std::mutex pathLock;
    // The cache folder. It is set at construction or later by `setup`, and once set it is not
    // replaced; while it is empty, `begin` refuses every read.
    std::optional<std::string> root;

    using Stamp = std::pair<double, std::uint64_t>; // modification time and length

    // On `queue` only.
    std::vector<FFCacheObject> stack;
    // The index file as last read or written.
    std::optional<Stamp> indexStamp;

    // What `queue` last made of the index, for reads that find the file unchanged: a copy of
    // `stack` and the stamp it goes with, replaced together under `viewLock`.
    mutable std::mutex viewLock;
    // Starts as an empty list, not as null. Readers copy the pointer under the lock and go on with
    // that snapshot, even if `publish` replaces it meanwhile.
    std::shared_ptr<const std::vector<FFCacheObject>> view = std::make_shared<const std::vector<FFCacheObject>>();
    // Empty until the first `publish`, so a read that comes earlier goes through `queue`.
    std::optional<Stamp> viewStamp;

    std::optional<std::string> cachePath() const {
        std::lock_guard guard(pathLock);
        return root;
    }
    std::string folder(const std::string& path) const { return appendingPathComponent(path, kMediaFolderName); }
    std::string indexPath(const std::string& path) const { return appendingPathComponent(folder(path), kMediaIndexName); }

    // The pointer leads into `entries` and is good only while that vector is alive and unchanged.
    static const FFCacheObject* entry(const std::vector<FFCacheObject>& entries, const std::string& key) {
        for (const auto& item : entries) {
            if (item.key == key) return &item;
        }
        return nullptr;
    }
    // Failing to get the attributes gives no stamp. `readIndex` takes that as a missing index and
    // `serve` as a reason to go through `queue`.
    static std::optional<Stamp> stampOf(const Result<platform::FileAttributes, platform::FileError>& attributes) {
        if (attributes.isFailure()) return std::nullopt;
        return Stamp(attributes.value().modificationDate, attributes.value().size);
    }

    // On `queue`, after every reading and change of `stack`.
    void publish() {
        // The copy is made before the lock is taken, so readers wait just for the two assignments.
        auto copy = std::make_shared<const std::vector<FFCacheObject>>(stack);
        std::lock_guard guard(viewLock);
        view = std::move(copy);
        viewStamp = indexStamp;
    }

    // ---- index (on `queue`) ------------------------------------------------------------------
    void save(const std::string& path) {
        auto& files = platform::FileManager::defaultManager();
        const auto dir = folder(path);
        // `resetIndex` calls this right after removing the folder, so the folder may have to be
        // made again here.
        if (!files.fileExists(dir)) files.createDirectory(dir, false);
        const auto document = platform::PlistXML::encode(mediaIndexDocument(stack));
        if (document.isFailure()) {
            logError(KSVLogLevel::cache, document.error(), "updatePlist()", __LINE__);
            return;
        }
        platform::FileError error;
        if (!files.writeData(document.value(), indexPath(path), true, &error)) {
            // On this and the encoding failure `indexStamp` keeps its earlier value, so it goes on
            // describing the file as last read or written.
            logError(KSVLogLevel::cache, error.message, "updatePlist()", __LINE__);
            return;
        }
        stampIndex(path);
    }
    // Taken after each successful write, so that the next `readIndex` finds equal stamps and does
    // not decode what this object wrote itself.
    void stampIndex(const std::string& path) {
        indexStamp = stampOf(platform::FileManager::defaultManager().attributesOfItem(indexPath(path)));
    }
    // Starts over: memory is emptied, the folder goes with its media files, and an empty index is
    // written. The files have to go too, since no index entry would describe their valid ranges
    // any more.
    void resetIndex(const std::string& path) {
        stack.clear();
        platform::FileManager::defaultManager().removeItem(folder(path));
        save(path);
    }
    // Makes sure folders and index exist and `stack` holds what the index file holds.
    void load(const std::string& path) {
        readIndex(path);
        publish();
    }
    void readIndex(const std::string& path) {
        auto& files = platform::FileManager::defaultManager();
        if (!files.fileExists(path)) files.createDirectory(path, false);
        if (!files.fileExists(folder(path))) files.createDirectory(folder(path), false);
        // Taken before the contents are read. If the file is replaced between the two steps, the
        // older stamp is stored and the next load sees a difference and reads again.
        const auto stamp = stampOf(files.attributesOfItem(indexPath(path)));
        if (!stamp) {
            resetIndex(path);
            return;
        }
        // Unchanged since the last read or write, so `stack` is already current and the decoding
        // is skipped.
        if (indexStamp == stamp) return;
        auto bytes = files.contents(indexPath(path));
        if (bytes.isFailure()) return; // unreadable: what is in memory stays
        auto document = platform::PlistXML::decode(bytes.value());
        auto entries = document.isSuccess() ? mediaEntriesFromDocument(document.value())
                                            : Result<std::vector<FFCacheObject>, std::string>::failure(document.error());
        if (entries.isFailure()) {
            logError(KSVLogLevel::cache, "Read file - " + entries.error(), "readFile()", __LINE__);
            // An index that cannot be decoded or is refused leaves no way to tell which bytes of
            // the files are valid, so all of it is dropped.
            resetIndex(path);
            return;
        }
        stack = std::move(entries.value());
        indexStamp = stamp;
    }
    // Runs on `queue` after `writeData` has put the bytes in the file. Ranges are stored as
    // received and not merged: 0 to 99 followed by 100 to 199 stay two ranges, which limits what
    // `plan` counts as covered.
    void addRange(const std::string& path, const RangeRead& read, std::array<std::int64_t, 2> range,
                  std::optional<std::int64_t> length) {
        auto found = std::find_if(stack.begin(), stack.end(), [&](const FFCacheObject& item) { return item.key == read.fileName; });
        if (found == stack.end()) {
            const auto url = platform::URL::make(read.url);
            stack.push_back(
                FFCacheObject{read.fileName, url ? url->absoluteString() : std::string(), read.contentType, {range}, length});
        } else {
            // Fetching the same range again must not list it twice.
            if (std::find(found->ranges.begin(), found->ranges.end(), range) == found->ranges.end())
                found->ranges.push_back(range);
            // An answer that does not state the length leaves an already known one in place.
            if (length) found->length = length;
        }
        save(path);
        publish();
    }

    // ---- reads ---------------------------------------------------------------------------------
    // On `fileWRQueue`: when the index file is as `queue` last saw it, its copy answers and a
    // range in the file is read at once; otherwise `queue` reads the index first.
    void serve(const std::string& path, const RangeRead& read, const Completion& completion) {
        // Asking for the attributes is cheap beside decoding the index, so it is done for each
        // read to notice a changed file.
        const auto stamp = stampOf(platform::FileManager::defaultManager().attributesOfItem(indexPath(path)));
        std::shared_ptr<const std::vector<FFCacheObject>> entries;
        {
            std::lock_guard guard(viewLock);
            // A missing index file must not match an empty `viewStamp`, hence the separate test of
            // `stamp`.
            if (stamp && viewStamp == stamp) entries = view;
        }
        if (!entries) {
            auto self = shared_from_this();
            queue->async([self, path, read, completion] { self->lookUp(path, read, completion); });
            return;
        }
        decide(path, read, *entries, completion, true);
    }

    // On `queue`: the index read again when it changed, then the disk or the network.
    void lookUp(const std::string& path, const RangeRead& read, const Completion& completion) {
        // Returns quickly if another read queued earlier has already loaded the same index.
        load(path);
        decide(path, read, stack, completion, false);
    }

    // What the index says about the read: a range file that holds it is read (on `fileWRQueue`),
    // anything else is fetched.
    void decide(const std::string& path, const RangeRead& read, const std::vector<FFCacheObject>& entries,
                const Completion& completion, bool onFileQueue) {
        const auto* item = entry(entries, read.fileName);
        // The type given with the read wins; the recorded one fills in when it is empty.
        std::string type = !read.contentType.empty() ? read.contentType : (item ? item->contentType : std::string());
        // Where it would be fetched from (parsed only when it is).
        const std::string url = read.url.find(kVodAssetMarker) == std::string::npos ? read.url
                                : item                                              ? item->baseURL
                                                                                    : std::string();
        // A copy, because `plan` shortens the end of a piece. Both the disk read and the fetch
        // below use the shortened range.
        RangeRead wanted = read;
        const bool covered = item && plan(*item, wanted);
        // `begin` has refused inverted ranges, so only the cut to the media's length in `plan` can
        // lead here, and `item` is therefore not null. With length 1000, a piece starting at 1000
        // gets the end 999 and is answered with no bytes.
        if (wanted.end < wanted.start) {
            // A piece from the media's end on: there is nothing more.
            completion(FFCacheResult::success(CacheDataResult{Data(), true, type, item->length}));
            return;
        }
        const auto length = item ? item->length : std::nullopt;
        if (covered) {
            std::string file = folder(path);
            file.append("/").append(read.fileName);
            // Already on the file queue, so the file is read directly; a call coming from `queue`
            // has to hop over first.
            if (onFileQueue) {
                readRange(path, file, wanted, type, url, length, completion);
                return;
            }
            auto self = shared_from_this();
            fileWRQueue->async([self, path, file, wanted, type, url, length, completion] {
                self->readRange(path, file, wanted, type, url, length, completion);
            });
            return;
        }
        fetchRange(path, wanted, type, url, completion);
    }

    // Whether one recorded range of `item` holds the read. A piece is cut to what the range that
    // holds its start gives, or (none holding it) to the bytes before the next recorded range, and
    // to the media's length when known (an end below the start: the start is past the media).
    static bool plan(const FFCacheObject& item, RangeRead& read) {
        // A plain read must fit into a single range. With 0 to 99 and 100 to 199 recorded, a read
        // of 50 to 150 is not covered and is fetched whole.
        if (!read.piece) {
            return std::any_of(item.ranges.begin(), item.ranges.end(),
                               [&](const auto& range) { return range[0] <= read.start && read.end <= range[1]; });
        }
        bool covered = false;
        // Farthest byte given by a range that holds the start. Ranges may overlap: with 0 to 99
        // and 50 to 299, a start of 60 reaches 299.
        std::int64_t reach = read.start;
        std::optional<std::int64_t> next;
        for (const auto& range : item.ranges) {
            if (range[0] <= read.start && read.start <= range[1]) {
                covered = true;
                reach = std::max(reach, range[1]);
            } else if (range[0] > read.start && (!next || range[0] < *next)) {
                // Keeps the nearest range that begins after the start, whatever the order in which
                // ranges were recorded.
                next = range[0];
            }
        }
        // Covered, the piece ends where the recorded bytes do. Otherwise it stops before the next
        // range: with 500 to 999 recorded, a piece of 300 to 2000 becomes a fetch of 300 to 499.
        if (covered) read.end = std::min(read.end, reach);
        else if (next) read.end = std::min(read.end, *next - 1);
        // A length of 1000 makes 999 the last byte that can be asked for.
        if (item.length) read.end = std::min(read.end, *item.length - 1);
        return covered;
    }

    // On `fileWRQueue`.
    void readRange(const std::string& path, const std::string& file, RangeRead read, const std::string& type,
                   const std::string& url, std::optional<std::int64_t> mediaLength, const Completion& completion) {
        auto opened = platform::FileHandle::open(file, platform::FileHandle::Mode::reading);
        // A recorded range whose file is gone is fetched.
        if (opened.isFailure() && opened.error().code == platform::FileErrorCode::notFound) {
            fetchRange(path, read, type, url, completion);
            return;
        }
        if (opened.isFailure()) {
            completion(FFCacheResult::failure(FFCacheError::file("Failed to open file at path " + file)));
            return;
        }
        auto& handle = *opened.value();
        const auto size = handle.size();
        // A size that cannot be read counts as 0, so a piece is fetched instead and a plain read
        // fails the range check below.
        const std::uint64_t length = size.isSuccess() ? size.value() : 0;
        // A piece takes what the file holds of it; one the file does not reach is fetched.
        if (read.piece && read.start >= 0 && static_cast<std::uint64_t>(read.start) < length)
            read.end = std::min(read.end, static_cast<std::int64_t>(length) - 1);
        if (read.piece && read.start >= 0 && static_cast<std::uint64_t>(read.start) >= length) {
            handle.close();
            fetchRange(path, read, type, url, completion);
            return;
        }
        // A negative start is ruled out first, as the cast to unsigned would turn a negative
        // number into a huge one.
        if (read.start < 0 || read.end < read.start || static_cast<std::uint64_t>(read.end) >= length) {
            completion(FFCacheResult::failure(FFCacheError::file("Invalide range - " + rangeText(read.start, read.end) +
                                                                 ", by file size - " + std::to_string(length))));
            return;
        }
        // Both ends are inclusive, hence the 1: bytes 100 to 199 are 100 bytes.
        const auto wanted = static_cast<std::size_t>(read.end - read.start + 1);
        // A failed seek is turned into an empty result, so it takes the same way out as a short
        // read.
        auto bytes = handle.seek(static_cast<std::uint64_t>(read.start)) ? handle.read(wanted)
                                                                          : Result<Data, platform::FileError>::success(Data());
        handle.close();
        // Fewer bytes than wanted are not handed out; the range is fetched again and then
        // rewritten.
        if (bytes.isFailure() || bytes.value().size() < wanted) {
            fetchRange(path, read, type, url, completion);
            return;
        }
        // A successful disk read answers on the main queue. Other outcomes call the completion
        // where they arise, so callers cannot rely on one thread.
        platform::MainQueue::shared().async([completion, data = std::move(bytes.value()), type, mediaLength]() mutable {
            completion(FFCacheResult::success(CacheDataResult{std::move(data), true, type, mediaLength}));
        });
    }

    // Asks for the range of `read` as it stands, after any cut made by `plan` or `readRange`. An
    // address that gives no web URL ends in a failure before a request is made.
    void fetchRange(const std::string& path, const RangeRead& read, const std::string& type, const std::string& address,
                    const Completion& completion) {
        const auto url = platform::URL::makeWeb(address);
        if (!url) {
            completion(FFCacheResult::failure(FFCacheError::resource("Valid URL not found")));
            return;
        }
        auto request = DownloadRequest::make(*url, kRangeRequestTimeout);
        // The header's ends are inclusive like those of `read`, so 0 and 99 become "bytes=0-99".
        request.setValue("bytes=" + std::to_string(read.start) + "-" + std::to_string(read.end), "Range");
        auto self = shared_from_this();
        auto task = NetworkService::shared().createURLSessionIfNeeded()->dataTask(
            std::move(request), [self, path, read, type, completion](std::optional<Data> data,
                                                                      std::optional<platform::HTTPURLResponse> response,
                                                                      std::optional<platform::URLError> error) {
                self->answerArrived(path, read, type, std::move(data), std::move(response), std::move(error), completion);
            });
        task->resume();
    }

    // On the URL session's queue.
    void answerArrived(const std::string& path, const RangeRead& read, const std::string& type, std::optional<Data> data,
                       std::optional<platform::HTTPURLResponse> response, std::optional<platform::URLError> error,
                       const Completion& completion) {
        // Refers to `completion` and must be used before this method returns.
        auto refuse = [&](std::string why) { completion(FFCacheResult::failure(FFCacheError::data(kBadAnswer + why))); };
        if (error) return refuse("Error -> " + error->description);
        // A piece from the media's end on (which a media whose length nobody stated asks for
        // after its last one): there is nothing more.
        if (read.piece && response && response->statusCode == 416) {
            completion(FFCacheResult::success(
                CacheDataResult{Data(), false, type, response->unsatisfiedRangeLength()}));
            return;
        }
        // Nothing but partial content is accepted. A plain 200 would carry the media from its
        // first byte, whatever range was asked for.
        if (!response || response->statusCode != 206) {
            return refuse("Status -> " + std::to_string(response ? response->statusCode : 0));
        }
        if (!data || data->empty()) return refuse("Empty body");
        const auto header = response->value("Content-Range");
        const auto received = header ? contentRange(*header) : std::nullopt;
        // Without a readable range the offset of the bytes is unknown, so they can be neither
        // returned nor stored.
        if (!received) return refuse("Content-Range -> " + header.value_or("none"));
        const auto [first, last] = received->range;
        // The header has to agree with the body: "bytes 100-199/1000" needs exactly 100 bytes.
        // Otherwise the index would list bytes that were never received.
        if (static_cast<std::uint64_t>(last - first) + 1 != data->size()) {
            return refuse("Content-Range -> " + *header + " for " + std::to_string(data->size()) + " bytes");
        }
        // Shared with the write queued below, which keeps the bytes alive after this method
        // returns.
        auto body = std::make_shared<const Data>(std::move(*data));
        // A range that runs past the end of the media comes back cut at its last byte (where
        // the media's length is not stated, that it is cut says where the media ends).
        const bool endsTheMedia = received->completeLength ? last == *received->completeLength - 1 : last < read.end;
        // For a read of 900 to 1099, an answer of 900 to 999 out of 1000 is accepted because 999
        // is the media's last byte. An answer of 900 to 949 out of 1000 is refused as too short.
        if (first == read.start && (last == read.end || (last < read.end && endsTheMedia))) {
            completion(FFCacheResult::success(CacheDataResult{*body, false, type, received->completeLength}));
        } else {
            refuse("Content-Range -> " + *header + " for " + rangeText(read.start, read.end));
        }
        auto self = shared_from_this();
        const auto range = received->range;
        const auto length = received->completeLength;
        // Queued after a refusal as well: the bytes match their own header, so they are stored
        // under the range received, not the one asked for.
        fileWRQueue->async([self, path, read, range, length, body] { self->writeData(path, read, range, length, *body); });
    }

    // On the calling thread: the checks that need no disk, then the rest on `queue`.
    void begin(const Resource& resource, Completion completion, bool piece = false) {
        // Copies what the read needs, so the caller's `Resource` is not touched once this method
        // returns.
        RangeRead read{resource.url, resource.fileName, resource.contentType, resource.startRange, resource.endRange, piece};
        const auto path = cachePath();
        if (!path) {
            completion(FFCacheResult::failure(FFCacheError::storage()));
            return;
        }
        // Equal ends pass and ask for a single byte.
        if (read.end < read.start) {
            completion(FFCacheResult::failure(FFCacheError::data("Invalide range - " + rangeText(read.start, read.end))));
            return;
        }
        if (!isSafeCacheFileName(read.fileName)) {
            completion(FFCacheResult::failure(FFCacheError::file("Invalid file name")));
            return;
        }
        auto self = shared_from_this();
        fileWRQueue->async([self, path = *path, read = std::move(read), completion = std::move(completion)] {
            self->serve(path, read, completion);
        });
    }

    // One `loadResources` call: its list and completion, shared by its steps.
    struct LoadRun {
        std::vector<std::shared_ptr<Resource>> resources;
        std::function<void()> completion;
        // A read refused before it starts (an inverted range, an unusable name, no folder)
        // answers inside `begin`: the next read is handed to this loop instead.
        StepTrampoline steps;
    };

    // Loads the resources one after another to fill the cache, each step starting the next from
    // its completion. Null entries are skipped, and an index below zero or past the end finishes
    // the run at once.
    static void loadEach(const std::shared_ptr<Impl>& impl, const std::shared_ptr<LoadRun>& run, std::int64_t index) {
        const auto& resources = run->resources;
        while (index >= 0 && static_cast<std::size_t>(index) < resources.size() &&
               !resources[static_cast<std::size_t>(index)]) {
            ++index;
        }
        if (index < 0 || static_cast<std::size_t>(index) >= resources.size()) {
            if (run->completion) run->completion();
            return;
        }
        // The result is ignored, so a failed resource does not stop the run. Capturing `run` keeps
        // the list and the final completion alive between steps.
        impl->begin(*resources[static_cast<std::size_t>(index)], [impl, run, index](FFCacheResult) {
            run->steps.run([impl, run, index] { loadEach(impl, run, index + 1); });
        });
    }

    // On `fileWRQueue`: the received bytes at their offset, then the range in the index.
    void writeData(const std::string& path, const RangeRead& read, std::array<std::int64_t, 2> range,
                   std::optional<std::int64_t> length, const Data& body) {
        const auto file = appendingPathComponent(folder(path), read.fileName);
        auto opened = platform::FileHandle::open(file, platform::FileHandle::Mode::updating);
        bool written = opened.isSuccess();
        if (written) {
            auto& handle = *opened.value();
            const auto size = handle.size();
            const auto start = static_cast<std::uint64_t>(range[0]);
            // Each step runs only if the one before it succeeded. A file shorter than the start is
            // first set to that length: with 100 bytes on disk and a range from 500, the bytes
            // land at 500. The gap from 100 to 499 is not listed in the index, so it is not
            // served.
            written = size.isSuccess() && (size.value() >= start || handle.truncate(start)) && handle.seek(start) &&
                      handle.write(body);
        }
        if (!written) {
            logError(KSVLogLevel::cache, "Failed to write part of file data to FFCacheManager", "writeData(resource:with:)",
                     __LINE__);
            // Leaving here keeps the range out of the index, so a later read of it is fetched
            // again.
            return;
        }
        auto self = shared_from_this();
        // Comes after the write, so the index does not promise bytes that are not yet in the file.
        queue->async([self, path, read, range, length] { self->addRange(path, read, range, length); });
    }
};

namespace {

// Guards the remembered path and the list of instances, which `setup`, `shared` and `resetShared`
// use together.
std::mutex& mediaCacheSharedLock() {
    static std::mutex lock;
    return lock;
}
std::optional<std::string>& mediaCacheSetupPath() {
    // Allocated once and not freed, so it can still be used while static objects are being
    // destroyed.
    static auto* const path = new std::optional<std::string>;
    return *path;
}
// Every shared instance ever made: a replaced one stays alive for work still holding it.
std::vector<FFCacheManager*>& mediaCacheInstances() {
    static auto* instances = new std::vector<FFCacheManager*>();
    return *instances;
}

} // namespace

// Remembers the folder for an instance made later and gives it to the current one if that has none
// yet. An instance that already has a folder keeps it.
void FFCacheManager::setup(const std::string& cachePath) {
    std::lock_guard guard(mediaCacheSharedLock());
    mediaCacheSetupPath() = cachePath;
    if (mediaCacheInstances().empty()) return;
    auto& impl = *mediaCacheInstances().back()->impl_;
    bool adopted = false;
    {
        std::lock_guard pathGuard(impl.pathLock);
        if (!impl.root) {
            impl.root = cachePath;
            adopted = true;
        }
    }
    if (adopted) {
        // Reached after `pathLock` is released. The captured pointer keeps the state alive until
        // the load has run.
        auto target = mediaCacheInstances().back()->impl_;
        target->queue->async([target, cachePath] { target->load(cachePath); });
    }
}

// Made on first use with the folder remembered so far, possibly none. The reference stays valid
// after `resetShared`, since replaced instances are not deleted.
FFCacheManager& FFCacheManager::shared() {
    std::lock_guard guard(mediaCacheSharedLock());
    if (mediaCacheInstances().empty()) mediaCacheInstances().push_back(new FFCacheManager(mediaCacheSetupPath()));
    return *mediaCacheInstances().back();
}

// Replaces the remembered folder too. Without a path the new instance refuses reads until `setup`
// supplies one.
void FFCacheManager::resetShared(std::optional<std::string> cachePath) {
    std::lock_guard guard(mediaCacheSharedLock());
    mediaCacheSetupPath() = cachePath;
    mediaCacheInstances().push_back(new FFCacheManager(std::move(cachePath)));
}

FFCacheManager::FFCacheManager(std::optional<std::string> cachePath) : impl_(std::make_shared<Impl>()) {
    impl_->root = cachePath;
    if (cachePath) {
        auto impl = impl_;
        // The index is loaded on `queue`, so constructing the manager does not wait for the disk.
        impl->queue->async([impl, path = *cachePath] { impl->load(path); });
    }
}

FFCacheManager::~FFCacheManager() = default;

std::optional<std::string> FFCacheManager::cachePath() const { return impl_->cachePath(); }

std::vector<FFCacheObject> FFCacheManager::stack() const {
    auto impl = impl_;
    // Waits its turn on `queue`, so the copy includes the index work queued before this call.
    return impl->queue->sync([impl] { return impl->stack; });
}

void FFCacheManager::loadData(const Resource& resource, Completion completion) {
    impl_->begin(resource, std::move(completion));
}

void FFCacheManager::loadPiece(const Resource& resource, Completion completion) {
    // The flag lets the answer be shorter than asked, or empty past the media's end, so the caller
    // has to advance by the number of bytes it received.
    impl_->begin(resource, std::move(completion), true);
}

void FFCacheManager::loadResources(std::vector<std::shared_ptr<Resource>> resources, std::int64_t index,
                                   std::function<void()> completion) {
    auto run = std::make_shared<Impl::LoadRun>();
    run->resources = std::move(resources);
    run->completion = std::move(completion);
    Impl::loadEach(impl_, run, index);
}

} // namespace kestrevane
