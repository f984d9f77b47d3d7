#pragma once
// The general pasteboard: strings, a URL and images, as the last writer left them. Every
// write is recorded in `history()` for tests. Main thread only; `resetForTesting()` empties it.
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/media/Image.h"

namespace kestrevane::platform {

class Pasteboard {
public:
    struct Write {
        enum class Kind { string, strings, url, image, images } kind;
        std::vector<std::string> texts;  // the strings, or the URL
        std::vector<Image::Pointer> images;
    };

    static Pasteboard& general();
    void resetForTesting();

    /// The first string, if any.
    std::optional<std::string> string() const;
    void setString(std::optional<std::string> text);
    const std::vector<std::string>& strings() const { return strings_; }
    void setStrings(std::vector<std::string> texts);
    std::optional<std::string> url() const { return url_; }
    void setURL(std::optional<std::string> url);
    Image::Pointer image() const { return images_.empty() ? nullptr : images_.front(); }
    void setImage(Image::Pointer image);
    const std::vector<Image::Pointer>& images() const { return images_; }
    void setImages(std::vector<Image::Pointer> images);
    bool hasStrings() const { return !strings_.empty(); }
    bool hasURLs() const { return url_.has_value(); }
    bool hasImages() const { return !images_.empty(); }
    /// Goes up with every write.
    int changeCount() const { return changeCount_; }
    const std::vector<Write>& history() const { return history_; }

private:
    Pasteboard() = default;
    void clearContents();

    std::vector<std::string> strings_;
    std::optional<std::string> url_;
    std::vector<Image::Pointer> images_;
    int changeCount_ = 0;
    std::vector<Write> history_;
};

} // namespace kestrevane::platform
