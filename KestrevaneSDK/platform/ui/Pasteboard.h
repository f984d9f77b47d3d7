#pragma once
// The general pasteboard: strings, a URL and images, as the last writer left them. Every
// write is also handed to the installed output (the system clipboard of a real backend; none
// by default, so the contents stay in this process). Main thread only.
#include <memory>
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

    /// Receives every write, after the contents changed.
    class Output {
    public:
        virtual ~Output() = default;
        virtual void pasteboardWritten(const Write& write) = 0;
    };

    static Pasteboard& general();

    /// The output told of writes from now on; null: none.
    void setOutput(std::shared_ptr<Output> output) { output_ = std::move(output); }
    std::shared_ptr<Output> output() const { return output_; }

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

private:
    friend struct PasteboardTestAccess;
    Pasteboard() = default;
    /// Empty, change count 0, no output.
    void reset();
    void clearContents();
    void written(const Write& write);

    std::vector<std::string> strings_;
    std::optional<std::string> url_;
    std::vector<Image::Pointer> images_;
    int changeCount_ = 0;
    std::shared_ptr<Output> output_;
};

} // namespace kestrevane::platform
