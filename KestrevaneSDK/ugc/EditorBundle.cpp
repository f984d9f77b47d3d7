#include "KestrevaneSDK/ugc/EditorBundle.h"

#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/Editor.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/ugc/EditorNotificationNames.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

using EditorPathResult = Result<std::string, NetworkError>;

constexpr const char* kNoCacheStorage = "No cache storage found";
constexpr const char* kEditorFileMissing = "Unable to find the editor file";
constexpr const char* kStorageNotUpdated = "Failed to update the editor storage folder";
constexpr const char* kEditorURLNotCorrect = "The url of the editor's archive is not correct";

// Requests waiting for the fetch of one name folder: the first starts it, later ones for the
// same version join it; one for another version asks again once the folder is settled (the
// two would otherwise clear each other's folder, or one would get the other's page).
struct EditorFetches {
    struct Fetch {
        std::string versionPath;
        std::vector<EditorBundle::PathCompletion> completions;
        std::vector<std::function<void()>> otherVersions;
    };
    std::mutex mutex;
    std::map<std::string, Fetch> waiting;

    static EditorFetches& shared() {
        static auto* fetches = new EditorFetches();
        return *fetches;
    }
    /// True when `complete` is the first for `namePath` (its caller starts the fetch).
    bool join(const std::string& namePath, const std::string& versionPath, EditorBundle::PathCompletion complete,
              std::function<void()> askAgain) {
        std::lock_guard lock(mutex);
        auto [found, first] = waiting.try_emplace(namePath);
        Fetch& fetch = found->second;
        if (first) fetch.versionPath = versionPath;
        if (fetch.versionPath == versionPath)
            fetch.completions.push_back(std::move(complete));
        else
            fetch.otherVersions.push_back(std::move(askAgain));
        return first;
    }
    Fetch take(const std::string& namePath) {
        std::lock_guard lock(mutex);
        auto found = waiting.find(namePath);
        if (found == waiting.end()) return {};
        auto fetch = std::move(found->second);
        waiting.erase(found);
        return fetch;
    }
};

void answerEditorOnMain(std::vector<EditorBundle::PathCompletion> completions, EditorPathResult result) {
    platform::MainQueue::shared().async([completions = std::move(completions), result = std::move(result)] {
        for (const auto& complete : completions) {
            if (complete) complete(result);
        }
    });
}

// Answers the requests of the fetch of `namePath`; requests for another version ask again.
void finishEditorFetch(const std::string& namePath, EditorPathResult result) {
    auto fetch = EditorFetches::shared().take(namePath);
    answerEditorOnMain(std::move(fetch.completions), std::move(result));
    for (auto& askAgain : fetch.otherVersions) platform::MainQueue::shared().async(std::move(askAgain));
}

// Looking at and clearing editor folders (a whole unpacked editor can be thousands of files)
// happens here, never on the main queue.
platform::DispatchQueue& editorFilesQueue() {
    static const auto& queue = *new auto(platform::DispatchQueue::create(
        "KSVEditor.files", platform::DispatchQueue::Attributes::serial, platform::DispatchQueue::QoS::utility));
    return *queue;
}

// Posted on the main queue, ahead of the answers that follow it.
void postEditorReady() {
    platform::MainQueue::shared().async([] {
        platform::NotificationCenter::defaultCenter().post(EditorNotificationNames::EditorZipDownloadComplete);
    });
}

// The download service is driven from the main queue; its answer comes back there.
void fetchEditor(const Editor& editor, const std::string& namePath) {
    platform::MainQueue::shared().async([editor, namePath] {
        NetworkService::shared().downloadEditorArchive(editor, namePath, [namePath](EditorPathResult result) {
            if (result.isSuccess()) {
                postEditorReady();
                return finishEditorFetch(namePath, std::move(result));
            }
            editorFilesQueue().async([namePath, result = std::move(result)]() mutable {
                platform::FileManager::defaultManager().removeItem(namePath);
                finishEditorFetch(namePath, std::move(result));
            });
        });
    });
}

void settleEditor(const Editor& editor, EditorBundle::PathCompletion complete);

} // namespace

std::optional<Editor> EditorBundle::editorModel(const Data& description) {
    OrderedJSON answer = platform::JSONReader::parseOrdered(
        std::string_view(reinterpret_cast<const char*>(description.data()), description.size()));
    if (!answer.is_object() || !answer.contains("config")) return std::nullopt;
    Editor editor;
    try {
        editor.config = answer["config"].dump();
    } catch (const OrderedJSON::exception&) {
        return std::nullopt;
    }
    const auto url = answer.find("url");
    if (url == answer.end() || !url->is_string()) return std::nullopt;
    editor.zipURL = url->get<std::string>();
    const auto messages = answer.find("messages");
    if (messages != answer.end() && messages->is_object()) {
        std::map<std::string, std::string> texts;
        bool allTexts = true;
        for (const auto& [key, value] : messages->items()) {
            if (!value.is_string()) {
                allTexts = false;
                break;
            }
            texts[key] = value.get<std::string>();
        }
        if (allTexts) editor.messages = std::move(texts);
    }
    editor.source = std::move(answer);
    return editor;
}

void EditorBundle::getEditorModelWith(Completion complete) {
    NetworkService::shared().getEditorConfig([complete = std::move(complete)](const NetworkResult& result) {
        if (result.isSuccess()) {
            if (auto editor = editorModel(result.value())) {
                Kestrevane::shared().editorModel = std::make_shared<const Editor>(std::move(*editor));
            }
        }
        if (complete) complete();
    });
}

std::string EditorBundle::nameFolder(const Editor& editor) {
    const std::string name = editor.name();
    return appendingPathComponent(NSFileManager::editorPath(), isSafePathComponent(name) ? name : MD5(name));
}

void EditorBundle::getEditor(const Editor& editor, PathCompletion complete) {
    editorFilesQueue().async([editor, complete = std::move(complete)]() mutable { settleEditor(editor, std::move(complete)); });
}

namespace {

// Runs on the editor files queue: answers from disk, clears what is stale, or fetches.
void settleEditor(const Editor& editor, EditorBundle::PathCompletion complete) {
    auto& files = platform::FileManager::defaultManager();
    auto answer = [&complete](EditorPathResult result) { answerEditorOnMain({std::move(complete)}, std::move(result)); };

    const std::string root = NSFileManager::editorPath();
    // The library's folder is made with the root when missing (a first start).
    if (!files.isDirectory(root) && !NSFileManager::createFolderIfNeeded(root)) {
        return answer(EditorPathResult::failure(NetworkError::editor(kNoCacheStorage)));
    }
    const std::string version = editor.version();
    // The version becomes a folder: only as one plain name.
    if (!isSafePathComponent(version)) return answer(EditorPathResult::failure(NetworkError::editor(kEditorURLNotCorrect)));
    const std::string namePath = EditorBundle::nameFolder(editor);
    const std::string versionPath = appendingPathComponent(namePath, version);

    // A fetch of this editor is running: wait for its answer.
    auto askAgain = [editor, complete] { EditorBundle::getEditor(editor, complete); };
    if (!EditorFetches::shared().join(namePath, versionPath, std::move(complete), std::move(askAgain))) return;
    auto answerAll = [&namePath](EditorPathResult result) { finishEditorFetch(namePath, std::move(result)); };

    if (files.fileExists(namePath)) {
        if (files.isDirectory(versionPath)) {
            const std::string index = appendingPathComponent(versionPath, "index.html");
            if (files.fileExists(index)) {
                postEditorReady();
                return answerAll(EditorPathResult::success(index));
            }
            files.removeItem(namePath);
            return answerAll(EditorPathResult::failure(NetworkError::editor(kEditorFileMissing)));
        }
        // Another version is on disk: it goes before the new one is fetched.
        if (!files.removeItem(namePath)) {
            return answerAll(EditorPathResult::failure(NetworkError::editor(kStorageNotUpdated)));
        }
    }
    fetchEditor(editor, namePath);
}

} // namespace

} // namespace kestrevane
