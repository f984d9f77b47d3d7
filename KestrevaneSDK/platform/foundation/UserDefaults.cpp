#include "KestrevaneSDK/platform/foundation/UserDefaults.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/foundation/FileGenerations.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"

namespace kestrevane::platform {

namespace {

constexpr const char* kFormat = "kestrevane.userdefaults";
constexpr int kVersion = 1;

std::string lowercase(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::int64_t> parseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str()) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<double> parseReal(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return std::nullopt;
    return value;
}

std::int64_t truncateToInteger(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::string parentFolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

UserDefaults& UserDefaults::standard() {
    // Never destroyed: other static objects may still write while the process exits.
    static UserDefaults* defaults = new UserDefaults(defaultStandardFilePath());
    return *defaults;
}

std::string UserDefaults::defaultStandardFilePath() {
    return FileManager::applicationSupportDirectory() + "/UserDefaults.json";
}

void UserDefaults::setStandardFilePath(std::optional<std::string> path) {
    standard().setFilePath(path ? *path : defaultStandardFilePath());
}

// The writer queue, and the state its queued writes share with the instance (they outlive it
// when it goes first).
//
// The values are `base` with `pending` over it. While a write encodes `base` (`readers` > 0),
// nobody changes it: changes go to `pending` (nothing: removed), which is folded into `base`
// when the last such write is done with it. So a write holds the lock only to take `base`
// (with a copy of `pending`, the few changes made while another write encodes) and to fold
// the changes made meanwhile, never for a copy or an encoding of all the values.
struct UserDefaults::Impl {
    struct State;
    std::shared_ptr<DispatchQueue> writer;
    std::shared_ptr<State> state;
};

struct UserDefaults::Impl::State {
    mutable std::mutex mutex;
    std::string filePath;
    std::shared_ptr<PlistValue::Dictionary> base = std::make_shared<PlistValue::Dictionary>();
    std::map<std::string, std::optional<PlistValue>> pending;
    int readers = 0;
    bool dirty = false;
    bool writeScheduled = false;
    // Counts the changes and loads: the generation of the values, which orders the writes.
    std::uint64_t generation = 0;
    std::uint64_t loadCount = 0;
    std::optional<FileError> lastWriteError;
    std::function<void()> whileEncoding;
    FileGenerations file;

    // The value of `key`, `pending` first (the lock held).
    std::optional<PlistValue> lookUpLocked(const std::string& key) const {
        if (const auto change = pending.find(key); change != pending.end()) return change->second;
        const auto found = base->find(key);
        if (found == base->end()) return std::nullopt;
        return found->second;
    }
    // Sets (or with nothing, removes) `key`; true when that changed the values (the lock held).
    bool changeLocked(const std::string& key, std::optional<PlistValue> value) {
        if (readers > 0) {
            const bool present = lookUpLocked(key).has_value();
            if (!value && !present) return false;
            pending[key] = std::move(value);
            return true;
        }
        if (!value) return base->erase(key) > 0;
        (*base)[key] = std::move(*value);
        return true;
    }
    // A write is done reading `base` (the lock held). Answers what the caller frees once it
    // let go of the lock: the changes folded in, and the values they replaced.
    std::pair<std::map<std::string, std::optional<PlistValue>>, std::vector<PlistValue>> releaseLocked() {
        std::pair<std::map<std::string, std::optional<PlistValue>>, std::vector<PlistValue>> spent;
        if (--readers > 0) return spent;
        for (auto& [key, value] : pending) {
            const auto found = base->find(key);
            if (found != base->end()) {
                spent.second.push_back(std::move(found->second));
                if (value) {
                    found->second = std::move(*value);
                } else {
                    base->erase(found);
                }
            } else if (value) {
                base->emplace(key, std::move(*value));
            }
        }
        spent.first.swap(pending);
        return spent;
    }
    // Replaces the values by the file's contents (the lock held).
    void loadLocked();
    // Writes the values when they hold unsaved changes, on the calling thread: the lock is held
    // only to take and give back `base`, and a write of a later generation made meanwhile (on
    // another thread) is never replaced by this one. True when the file holds the values as
    // they are now.
    bool writePending(bool scheduled);
};

void UserDefaults::Impl::State::loadLocked() {
    ++loadCount;
    ++generation;
    // A write still reading the old values keeps them; these are new ones.
    base = std::make_shared<PlistValue::Dictionary>();
    pending.clear();
    dirty = false;
    lastWriteError.reset();
    // Whatever a write still under way holds is older than what is read now.
    file.settle(generation);
    auto contents = FileManager::defaultManager().contents(filePath);
    if (contents.isFailure()) return;
    const Data& bytes = contents.value();
    nlohmann::json document = JSONReader::parse(bytes);
    if (!document.is_object()) return;
    auto format = document.find("format");
    if (format == document.end() || !format->is_string() || *format != kFormat) return;
    auto stored = document.find("values");
    if (stored == document.end() || !stored->is_object()) return;
    for (const auto& [key, tagged] : stored->items()) {
        // A value this build cannot read is skipped; the rest of the file still counts.
        if (auto value = PlistValue::fromTaggedJSON(tagged)) base->emplace(key, std::move(*value));
    }
}

bool UserDefaults::Impl::State::writePending(bool scheduled) {
    std::shared_ptr<const PlistValue::Dictionary> values;
    std::map<std::string, std::optional<PlistValue>> changes;
    std::string path;
    std::uint64_t copied = 0;
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex);
        if (scheduled) writeScheduled = false;
        if (!dirty) return true;
        ++readers;
        values = base;
        changes = pending;
        path = filePath;
        copied = generation;
        hook = whileEncoding;
    }
    std::string text;
    {
        // Gives `base` back however the encoding ends.
        struct Reading {
            State& state;
            ~Reading() {
                std::unique_lock lock(state.mutex);
                auto spent = state.releaseLocked();
                lock.unlock();
            }
        } reading{*this};
        if (hook) hook();
        nlohmann::json encoded = nlohmann::json::object();
        for (const auto& [key, value] : *values) {
            if (!changes.contains(key)) encoded[key] = value.toTaggedJSON();
        }
        for (const auto& [key, value] : changes) {
            if (value) encoded[key] = value->toTaggedJSON();
        }
        nlohmann::json document = {{"format", kFormat}, {"version", kVersion}, {"values", std::move(encoded)}};
        text = document.dump(1);
    }
    values.reset();
    auto& files = FileManager::defaultManager();
    FileError error;
    const std::string folder = parentFolderOf(path);
    const bool written = (files.isDirectory(folder) || files.createDirectory(folder, true, &error)) &&
                         file.write(dataFromString(text), path, copied, &error);
    std::lock_guard lock(mutex);
    const bool current = file.latest() >= generation;
    if (!written) {
        // A later write that succeeded meanwhile makes this failure moot.
        if (file.latest() < copied) lastWriteError = error;
        return false;
    }
    lastWriteError.reset();
    // A change made while this write ran is still unsaved: its own write is scheduled.
    if (current) dirty = false;
    return current;
}

UserDefaults::UserDefaults(std::string filePath) : impl_(new Impl()) {
    impl_->writer = DispatchQueue::create("UserDefaults.writer");
    impl_->state = std::make_shared<Impl::State>();
    std::lock_guard lock(impl_->state->mutex);
    impl_->state->filePath = std::move(filePath);
    impl_->state->loadLocked();
}

UserDefaults::~UserDefaults() {
    auto& state = *impl_->state;
    state.writePending(false);
    // Writes still queued or under way leave the file alone from now on.
    state.file.settle(std::numeric_limits<std::uint64_t>::max());
}

void UserDefaults::setFilePath(std::string path) {
    auto& state = *impl_->state;
    state.writePending(false);
    std::lock_guard lock(state.mutex);
    state.filePath = std::move(path);
    state.loadLocked();
}

std::string UserDefaults::filePath() const {
    std::lock_guard lock(impl_->state->mutex);
    return impl_->state->filePath;
}

void UserDefaults::changedLocked() {
    auto& state = *impl_->state;
    state.dirty = true;
    ++state.generation;
    if (state.writeScheduled) return;
    state.writeScheduled = true;
    impl_->writer->async([shared = impl_->state] { shared->writePending(true); });
}

std::optional<PlistValue> UserDefaults::object(const std::string& key) const {
    const auto& state = *impl_->state;
    std::lock_guard lock(state.mutex);
    return state.lookUpLocked(key);
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto text = value->asString()) return *text;
    if (auto integer = value->asInteger()) return std::to_string(*integer);
    if (auto real = value->asReal()) {
        nlohmann::json number = *real;
        return number.dump();
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    return value->asStringArray();
}

std::optional<PlistValue::Array> UserDefaults::array(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->isArray()) return std::nullopt;
    return *value->asArray();
}

std::optional<PlistValue::Dictionary> UserDefaults::dictionary(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->isDictionary()) return std::nullopt;
    return *value->asDictionary();
}

std::optional<Data> UserDefaults::data(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->isData()) return std::nullopt;
    return *value->asData();
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto integer = value->asInteger()) return *integer;
    if (auto real = value->asReal()) return truncateToInteger(*real);
    if (auto boolean = value->asBoolean()) return *boolean ? 1 : 0;
    if (auto text = value->asString()) {
        if (auto parsed = parseInteger(*text)) return *parsed;
        if (auto parsed = parseReal(*text)) return truncateToInteger(*parsed);
    }
    return 0;
}

double UserDefaults::doubleValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto real = value->asReal()) return *real;
    if (auto integer = value->asInteger()) return static_cast<double>(*integer);
    if (auto boolean = value->asBoolean()) return *boolean ? 1 : 0;
    if (auto text = value->asString()) return parseReal(*text).value_or(0);
    return 0;
}

bool UserDefaults::boolValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return false;
    if (auto boolean = value->asBoolean()) return *boolean;
    if (auto integer = value->asInteger()) return *integer != 0;
    if (auto real = value->asReal()) return *real != 0;
    if (auto text = value->asString()) {
        std::string lower = lowercase(*text);
        return lower == "true" || lower == "yes" || lower == "1";
    }
    return false;
}

void UserDefaults::set(PlistValue value, const std::string& key) {
    auto& state = *impl_->state;
    std::lock_guard lock(state.mutex);
    state.changeLocked(key, std::move(value));
    changedLocked();
}

void UserDefaults::removeObject(const std::string& key) {
    auto& state = *impl_->state;
    std::lock_guard lock(state.mutex);
    if (!state.changeLocked(key, std::nullopt) && !state.dirty) return;
    changedLocked();
}

PlistValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    const auto& state = *impl_->state;
    std::lock_guard lock(state.mutex);
    PlistValue::Dictionary values = *state.base;
    for (const auto& [key, value] : state.pending) {
        if (value) {
            values[key] = *value;
        } else {
            values.erase(key);
        }
    }
    return values;
}

bool UserDefaults::synchronize() {
    impl_->state->writePending(false);
    std::lock_guard lock(impl_->state->mutex);
    return !impl_->state->dirty;
}

void UserDefaults::reload() {
    auto& state = *impl_->state;
    state.writePending(false);
    std::lock_guard lock(state.mutex);
    state.loadLocked();
}

std::uint64_t UserDefaults::loadCount() const {
    std::lock_guard lock(impl_->state->mutex);
    return impl_->state->loadCount;
}

void UserDefaults::setWhileEncoding(std::function<void()> hook) {
    std::lock_guard lock(impl_->state->mutex);
    impl_->state->whileEncoding = std::move(hook);
}

void UserDefaults::waitForWriter() { impl_->writer->sync([] {}); }

std::optional<FileError> UserDefaults::lastWriteError() const {
    std::lock_guard lock(impl_->state->mutex);
    return impl_->state->lastWriteError;
}

} // namespace kestrevane::platform
