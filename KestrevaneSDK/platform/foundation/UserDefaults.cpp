#include "KestrevaneSDK/platform/foundation/UserDefaults.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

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

struct UserDefaults::Impl {
    std::shared_ptr<DispatchQueue> writer_;
    mutable std::mutex mutex_;
    std::string filePath_;
    PlistValue::Dictionary values_;
    bool dirty_ = false;
    bool writeScheduled_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t loadCount_ = 0;
    std::optional<FileError> lastWriteError_;
};

UserDefaults::UserDefaults(std::string filePath) : impl_(new Impl()) {
    impl_->writer_ = DispatchQueue::create("UserDefaults.writer");
    impl_->filePath_ = std::move(filePath);
    std::lock_guard lock(impl_->mutex_);
    loadLocked();
}

UserDefaults::~UserDefaults() { impl_->writer_->sync([this] { writePending(); }); }

void UserDefaults::setFilePath(std::string path) {
    impl_->writer_->sync([this] { writePending(); });
    std::lock_guard lock(impl_->mutex_);
    impl_->filePath_ = std::move(path);
    loadLocked();
}

std::string UserDefaults::filePath() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->filePath_;
}

void UserDefaults::loadLocked() {
    ++impl_->loadCount_;
    impl_->values_.clear();
    impl_->dirty_ = false;
    impl_->lastWriteError_.reset();
    auto contents = FileManager::defaultManager().contents(impl_->filePath_);
    if (contents.isFailure()) return;
    const Data& bytes = contents.value();
    nlohmann::json document = JSONReader::parse(bytes);
    if (!document.is_object()) return;
    auto format = document.find("format");
    if (format == document.end() || !format->is_string() || *format != kFormat) return;
    auto values = document.find("values");
    if (values == document.end() || !values->is_object()) return;
    for (const auto& [key, tagged] : values->items()) {
        // A value this build cannot read is skipped; the rest of the file still counts.
        if (auto value = PlistValue::fromTaggedJSON(tagged)) impl_->values_.emplace(key, std::move(*value));
    }
}

void UserDefaults::changedLocked() {
    impl_->dirty_ = true;
    ++impl_->generation_;
    if (impl_->writeScheduled_) return;
    impl_->writeScheduled_ = true;
    impl_->writer_->async([this] { writePending(); });
}

void UserDefaults::writePending() {
    std::string text, path;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(impl_->mutex_);
        impl_->writeScheduled_ = false;
        if (!impl_->dirty_) return;
        nlohmann::json values = nlohmann::json::object();
        for (const auto& [key, value] : impl_->values_) values[key] = value.toTaggedJSON();
        nlohmann::json document = {{"format", kFormat}, {"version", kVersion}, {"values", std::move(values)}};
        text = document.dump(1);
        path = impl_->filePath_;
        generation = impl_->generation_;
    }
    auto& files = FileManager::defaultManager();
    FileError error;
    const std::string folder = parentFolderOf(path);
    bool written = (files.isDirectory(folder) || files.createDirectory(folder, true, &error)) &&
                   files.writeData(dataFromString(text), path, true, &error);
    std::lock_guard lock(impl_->mutex_);
    if (!written) {
        impl_->lastWriteError_ = error;
        return;
    }
    impl_->lastWriteError_.reset();
    // A change made while this write ran has its own write scheduled.
    if (generation == impl_->generation_) impl_->dirty_ = false;
}

std::optional<PlistValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(impl_->mutex_);
    auto it = impl_->values_.find(key);
    if (it == impl_->values_.end()) return std::nullopt;
    return it->second;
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
    std::lock_guard lock(impl_->mutex_);
    impl_->values_[key] = std::move(value);
    changedLocked();
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(impl_->mutex_);
    if (impl_->values_.erase(key) == 0 && !impl_->dirty_) return;
    changedLocked();
}

PlistValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->values_;
}

bool UserDefaults::synchronize() {
    impl_->writer_->sync([this] { writePending(); });
    std::lock_guard lock(impl_->mutex_);
    return !impl_->dirty_;
}

void UserDefaults::reload() {
    impl_->writer_->sync([this] { writePending(); });
    std::lock_guard lock(impl_->mutex_);
    loadLocked();
}

std::uint64_t UserDefaults::loadCount() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->loadCount_;
}

std::optional<FileError> UserDefaults::lastWriteError() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->lastWriteError_;
}

} // namespace kestrevane::platform
