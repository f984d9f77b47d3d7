#include "KestrevaneSDK/messages/IAMessage.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/FileCacheIndex.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/messages/IAMEnumDecoding.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/foundation/FolderPresence.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

// Views of texts the caller keeps alive for the call.
struct MessageKeyReplacement {
    std::string_view key;
    std::string_view value;
};

// Every occurrence of each key replaced by its value in one pass over `html` (a slide may be
// megabytes long and name a hundred resources). Where two keys match at one place the earlier
// in the list wins; a value put in is not searched again. Nothing when no key occurs.
std::optional<std::string> replaceMessageKeys(const std::string& html, const std::vector<MessageKeyReplacement>& list) {
    std::unordered_map<std::string_view, std::size_t> entries;
    entries.reserve(list.size());
    std::vector<std::size_t> lengths; // of the keys, ascending
    std::string firstBytes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string_view key = list[i].key;
        entries.emplace(key, i); // a repeated key keeps its first entry
        if (std::find(lengths.begin(), lengths.end(), key.size()) == lengths.end()) lengths.push_back(key.size());
        if (firstBytes.find(key.front()) == std::string::npos) firstBytes.push_back(key.front());
    }
    std::sort(lengths.begin(), lengths.end());
    const char* data = html.data();
    const std::size_t size = html.size();
    std::string out;
    std::size_t copied = 0;
    std::size_t position = 0;
    while (position < size) {
        std::size_t next;
        if (firstBytes.size() == 1) {
            const void* found = std::memchr(data + position, firstBytes.front(), size - position);
            if (!found) break;
            next = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        } else {
            next = html.find_first_of(firstBytes, position);
            if (next == std::string::npos) break;
        }
        std::optional<std::size_t> hit;
        for (const std::size_t length : lengths) {
            if (size - next < length) break;
            auto match = entries.find(std::string_view(data + next, length));
            if (match != entries.end() && (!hit || match->second < *hit)) hit = match->second;
        }
        if (!hit) {
            position = next + 1;
            continue;
        }
        if (out.empty()) out.reserve(size + size / 8);
        out.append(data + copied, next - copied);
        out.append(list[*hit].value);
        copied = position = next + list[*hit].key.size();
    }
    if (copied == 0) return std::nullopt;
    out.append(data + copied, size - copied);
    return out;
}

} // namespace

IAMShowEvent IAMShowEvent::decode(const JSON& value) {
    requireObject(value, "event");
    IAMShowEvent event;
    event.id = decodeRequired<std::int64_t>(value, "id");
    event.name = decodeRequired<std::string>(value, "name");
    event.priority = decodeRequired<std::int64_t>(value, "priority");
    return event;
}

OrderedJSON IAMShowEvent::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["id"] = id;
    result["name"] = name;
    result["priority"] = priority;
    return result;
}

std::shared_ptr<IAMessage> IAMessage::decode(const JSON& value) {
    requireObject(value, "message");
    std::shared_ptr<IAMessage> message(new IAMessage());
    auto id = decodeIfPresent<std::int64_t>(value, "id");
    message->serverID_ = id ? std::to_string(*id) : std::string("0");
    message->campaignName = decodeIfPresent<std::string>(value, "campaign_name", "");
    message->hasPlaceholder = decodeIfPresent<bool>(value, "has_placeholder", false);
    message->frequencyLimit = decodeIfPresent<std::int64_t>(value, "frequency_limit");
    message->presentType = decodeFieldIfPresent(value, "type", [](const JSON& raw) {
                               return decodeIAMEnum<IAMPresentType>(raw, fromRawIAMPresentType, "IAMPresentType");
                           }).value_or(IAMPresentType::bottomSheet);
    message->layout_ = decodeIfPresent<std::string>(value, "layout");
    message->slides_ = decodeIfPresent<std::vector<Slide>>(value, "slides", {});
    message->events = decodeIfPresent<std::vector<IAMShowEvent>>(value, "events", {});
    message->displayTo = decodeIfPresent<std::int64_t>(value, "display_to");
    message->displayFrom = decodeIfPresent<std::int64_t>(value, "display_from", 0);
    message->appearance = decodeFieldIfPresent(value, "appearance", [](const JSON& raw) {
                              return IAMAppearance::decode(raw);
                          }).value_or(nullptr);
    message->disableClose = decodeIfPresent<bool>(value, "disable_close", false);
    message->updatedAt_ = decodeIfPresent<std::int64_t>(value, "updated_at", 0);
    message->hasLimit = decodeIfPresent<bool>(value, "has_limit", false);
    return message;
}

OrderedJSON IAMessage::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["id"] = serverID_;
    result["campaign_name"] = campaignName;
    result["has_placeholder"] = hasPlaceholder;
    if (frequencyLimit) result["frequency_limit"] = *frequencyLimit;
    result["type"] = rawValue(presentType);
    if (layout_) result["layout"] = *layout_;
    result["slides"] = encodeList(slides_);
    result["events"] = encodeList(events);
    if (displayTo) result["display_to"] = *displayTo;
    result["display_from"] = displayFrom;
    if (appearance) result["appearance"] = appearance->encode();
    result["disable_close"] = disableClose;
    result["updated_at"] = updatedAt_;
    result["has_limit"] = hasLimit;
    return result;
}

InAppMessageData IAMessage::iamData() const { return InAppMessageData{serverID_, campaignName}; }

std::optional<platform::URL> IAMessage::htmlFileURL() const {
    return cachedHTMLFileURL(StoryType::iam, serverID_, updatedAt_);
}

bool IAMessage::resolveCachedResources(std::int64_t slideIndex) {
    if (slideIndex < 0 || static_cast<std::uint64_t>(slideIndex) >= slides_.size()) return false;
    Slide& slide = slides_[static_cast<std::size_t>(slideIndex)];
    // Each resource is decided once: its names (made once per resource), whether the index
    // records it and whether its file is in the folder, both asked for all resources together.
    // The file URL put into the page is the one of the file found there.
    const std::string folder = NSFileManager::lruCacheFolderPath();
    std::vector<std::shared_ptr<const Resource::CacheFile>> files;
    // Views of the names held by `files`.
    std::vector<std::string_view> cacheKeys;
    std::vector<std::string_view> fileNames;
    // The key each file replaces in the page, when it replaces one.
    std::vector<const std::string*> keys;
    const std::size_t count = slide.resources.size() + slide.imagesPlaceholders.size();
    files.reserve(count);
    cacheKeys.reserve(count);
    fileNames.reserve(count);
    keys.reserve(count);
    for (const auto* list : {&slide.resources, &slide.imagesPlaceholders}) {
        for (const auto& resource : *list) {
            if (!resource) continue;
            auto file = resource->cacheFile(folder);
            // A slide whose files are not all cached keeps its keys: the page is either fully
            // local or left as it came.
            if (!file->usableName) return false;
            cacheKeys.push_back(file->cacheKey);
            fileNames.push_back(file->fileName);
            // An empty key would match everywhere: it names nothing in the page. Placeholder
            // tokens are filled in by the page code, not here.
            const bool replaces =
                !resource->key.empty() && fromRawResourceKind(resource->type) != ResourceKind::imagePlaceholder;
            keys.push_back(replaces ? &resource->key : nullptr);
            files.push_back(std::move(file));
        }
    }
    const std::vector<bool> recorded = AreaService<FileCacheIndex>::get()->recorded(cacheKeys);
    if (std::find(recorded.begin(), recorded.end(), false) != recorded.end()) return false;
    const std::vector<bool> present = platform::FolderPresence::shared().containsAll(folder, fileNames);
    if (std::find(present.begin(), present.end(), false) != present.end()) return false;
    std::vector<MessageKeyReplacement> replacements;
    replacements.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (keys[i]) replacements.push_back({*keys[i], files[i]->fileURL});
    }
    if (!replacements.empty()) {
        if (auto replaced = replaceMessageKeys(slide.html, replacements)) slide.html = std::move(*replaced);
    }
    return true;
}

bool IAMessage::isReady() {
    if (!layout_) return false;
    if (slides_.empty()) return false;
    if (!htmlFileURL()) return false;
    if (StoryAssetsManager::shared().state() != StoryAssetsState::complete) return false;
    return resolveCachedResources(0);
}

bool IAMessage::canShow() const {
    const auto now = static_cast<std::int64_t>(platform::Clock::shared().now());
    if (displayFrom >= now) return false;
    if (displayTo && *displayTo <= now) return false;
    auto& data = LocalDataManager::shared();
    const auto last = data.messageShownTime(serverID_);
    if (!last) return true;
    if (!frequencyLimit) return !data.hasShownMessage(serverID_);
    if (*frequencyLimit == 0) return true;
    return now - *last > *frequencyLimit;
}

IAMessages IAMessages::decode(const JSON& value) {
    requireObject(value, "messages");
    return IAMessages{decodeRequired<std::vector<std::shared_ptr<IAMessage>>>(value, "messages")};
}

IAMessageLimit IAMessageLimit::decode(const JSON& value) {
    requireObject(value, "limit");
    IAMessageLimit limit;
    limit.messageId = decodeRequired<std::int64_t>(value, "messageId");
    limit.canOpen = decodeRequired<bool>(value, "canOpen");
    limit.expire = decodeRequired<std::int64_t>(value, "expire");
    return limit;
}

} // namespace kestrevane
