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

UserDefaults::UserDefaults(std::string filePath)
    : writer_(DispatchQueue::create("UserDefaults.writer")), filePath_(std::move(filePath)) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

UserDefaults::~UserDefaults() { writer_->sync([this] { writePending(); }); }

void UserDefaults::setFilePath(std::string path) {
    writer_->sync([this] { writePending(); });
    std::lock_guard lock(mutex_);
    filePath_ = std::move(path);
    loadLocked();
}

std::string UserDefaults::filePath() const {
    std::lock_guard lock(mutex_);
    return filePath_;
}

void UserDefaults::loadLocked() {
    ++loadCount_;
    values_.clear();
    dirty_ = false;
    lastWriteError_.reset();
    auto contents = FileManager::defaultManager().contents(filePath_);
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
        if (auto value = PlistValue::fromTaggedJSON(tagged)) values_.emplace(key, std::move(*value));
    }
}

void UserDefaults::changedLocked() {
    dirty_ = true;
    ++generation_;
    if (writeScheduled_) return;
    writeScheduled_ = true;
    writer_->async([this] { writePending(); });
}

void UserDefaults::writePending() {
    std::string text, path;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        writeScheduled_ = false;
        if (!dirty_) return;
        nlohmann::json values = nlohmann::json::object();
        for (const auto& [key, value] : values_) values[key] = value.toTaggedJSON();
        nlohmann::json document = {{"format", kFormat}, {"version", kVersion}, {"values", std::move(values)}};
        text = document.dump(1);
        path = filePath_;
        generation = generation_;
    }
    auto& files = FileManager::defaultManager();
    FileError error;
    const std::string folder = parentFolderOf(path);
    bool written = (files.isDirectory(folder) || files.createDirectory(folder, true, &error)) &&
                   files.writeData(dataFromString(text), path, true, &error);
    std::lock_guard lock(mutex_);
    if (!written) {
        lastWriteError_ = error;
        return;
    }
    lastWriteError_.reset();
    // A change made while this write ran has its own write scheduled.
    if (generation == generation_) dirty_ = false;
}

std::optional<PlistValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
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
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    changedLocked();
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) == 0 && !dirty_) return;
    changedLocked();
}

PlistValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool UserDefaults::synchronize() {
    writer_->sync([this] { writePending(); });
    std::lock_guard lock(mutex_);
    return !dirty_;
}

void UserDefaults::reload() {
    writer_->sync([this] { writePending(); });
    std::lock_guard lock(mutex_);
    loadLocked();
}

std::uint64_t UserDefaults::loadCount() const {
    std::lock_guard lock(mutex_);
    return loadCount_;
}

std::optional<FileError> UserDefaults::lastWriteError() const {
    std::lock_guard lock(mutex_);
    return lastWriteError_;
}

} // namespace kestrevane::platform
