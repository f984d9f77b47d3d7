/*
 * Holds one kind of content at a time: each setter clears the strings, URL and images, stores its
 * own value and reports it through written(). Writing an empty value therefore empties the
 * pasteboard, yet still raises the change count and reaches the output.
 */
#include "KestrevaneSDK/platform/ui/Pasteboard.h"

namespace kestrevane::platform {

Pasteboard& Pasteboard::general() {
    // Allocated once and never deleted, so it remains usable while other static objects are
    // destroyed at exit.
    static auto& instance = *new Pasteboard();
    return instance;
}

void Pasteboard::reset() {
    clearContents();
    changeCount_ = 0;
    output_.reset();
}

void Pasteboard::written(const Write& write) {
    ++changeCount_;
    // The local copy keeps the output alive during the call, even if it replaces itself through
    // setOutput.
    if (auto output = output_) output->pasteboardWritten(write);
}

void Pasteboard::clearContents() {
    strings_.clear();
    url_.reset();
    images_.clear();
}

std::optional<std::string> Pasteboard::string() const {
    if (strings_.empty()) return std::nullopt;
    return strings_.front();
}

void Pasteboard::setString(std::optional<std::string> text) {
    clearContents();
    if (text) strings_.push_back(*text);
    written({Write::Kind::string, strings_, {}});
}

void Pasteboard::setStrings(std::vector<std::string> texts) {
    clearContents();
    strings_ = std::move(texts);
    written({Write::Kind::strings, strings_, {}});
}

void Pasteboard::setURL(std::optional<std::string> url) {
    clearContents();
    url_ = std::move(url);
    written({Write::Kind::url, url_ ? std::vector<std::string>{*url_} : std::vector<std::string>{}, {}});
}

void Pasteboard::setImage(Image::Pointer image) {
    clearContents();
    if (image) images_.push_back(std::move(image));
    written({Write::Kind::image, {}, images_});
}

void Pasteboard::setImages(std::vector<Image::Pointer> images) {
    clearContents();
    images_ = std::move(images);
    written({Write::Kind::images, {}, images_});
}

} // namespace kestrevane::platform
