/*
 * Builds immutable Image objects from encoded bytes, files, bundled icons, drawn sizes or lists of
 * frames. Each factory fills a Parts value and hands it to make, which moves it into the
 * constructor. File loading passes through fromData to decode, so ImageDecoder has accepted the
 * bytes before an Image holds them. Named images live in one process-wide registry, filled from
 * the bundle on first use and guarded by a mutex afterwards.
 */
#include "KestrevaneSDK/platform/media/Image.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/media/BundleIcons.h"
#include "KestrevaneSDK/platform/media/ImageDecoder.h"

namespace kestrevane::platform {

namespace {

// The bundle's images ship at 3x.
constexpr double kBundleScale = 3;

struct NamedRegistry {
    std::mutex mutex;
    std::once_flag filled;
    std::map<std::string, Image::Pointer> images;
};

// The registry is allocated once and never deleted, so no destructor runs at exit while another
// thread may still look up a name.
NamedRegistry& namedRegistry() {
    static NamedRegistry* registry = new NamedRegistry; // lives for the process
    return *registry;
}

// Checks the bundle's table rather than the registry, because the registry also holds names that
// callers added.
bool isBundleName(const std::string& name) {
    for (const auto& icon : bundleIcons()) {
        if (name == icon.name) return true;
    }
    return false;
}

// Zero, negative and NaN scales all fail the comparison and become 1, so size() never divides by
// zero.
double validScale(double scale) { return scale > 0 ? scale : 1; }

} // namespace

Image::Image(Token, Parts parts)
    : format_(parts.format),
      pixelSize_(parts.pixelSize),
      scale_(validScale(parts.scale)),
      sourceFrameCount_(parts.sourceFrameCount),
      frames_(std::move(parts.frames)),
      duration_(parts.duration),
      renderingMode_(parts.renderingMode),
      name_(std::move(parts.name)),
      encoded_(std::move(parts.encoded)) {}

Image::Pointer Image::make(Parts parts) {
    return std::make_shared<const Image>(Token{}, std::move(parts));
}

Result<Image::Pointer, ImageError> Image::decode(const Data& bytes, double scale) {
    using R = Result<Pointer, ImageError>;
    auto decoded = ImageDecoder::decode(bytes);
    if (decoded.isFailure()) return R::failure(decoded.error());
    Parts parts;
    parts.format = decoded.value().format;
    parts.pixelSize = {static_cast<double>(decoded.value().pixelWidth),
                       static_cast<double>(decoded.value().pixelHeight)};
    parts.scale = validScale(scale);
    parts.sourceFrameCount = decoded.value().frameCount;
    // Copies the caller's bytes once; later copies of the image share this buffer.
    parts.encoded = std::make_shared<const Data>(bytes);
    return R::success(make(std::move(parts)));
}

Image::Pointer Image::fromData(const Data& bytes, double scale) {
    auto result = decode(bytes, scale);
    return result.isSuccess() ? result.value() : nullptr;
}

double Image::scaleFromFileName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = file.find_last_of('.');
    std::string_view stem = dot == std::string_view::npos ? file : file.substr(0, dot);
    // The length test keeps the subtraction from wrapping below zero on stems shorter than three
    // characters.
    if (stem.size() >= 3 && stem.substr(stem.size() - 3) == "@2x") return 2;
    if (stem.size() >= 3 && stem.substr(stem.size() - 3) == "@3x") return 3;
    return 1;
}

Image::Pointer Image::contentsOfFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr; // never open a pipe or device
    const auto bytes = FileManager::defaultManager().contents(path);
    if (bytes.isFailure()) return nullptr;
    return fromData(bytes.value(), scaleFromFileName(path));
}

Image::Pointer Image::named(const std::string& name) {
    auto& registry = namedRegistry();
    std::call_once(registry.filled, [&registry] {
        std::lock_guard lock(registry.mutex);
        for (const auto& icon : bundleIcons()) {
            Parts parts;
            parts.format = ImageFormat::png;
            // The table states points, so an icon of 24 points is recorded as 72 × 72 pixels, and
            // size() gives 24 again.
            parts.pixelSize = {icon.points * kBundleScale, icon.points * kBundleScale};
            parts.scale = kBundleScale;
            parts.name = icon.name;
            parts.encoded = std::make_shared<const Data>(icon.png, icon.png + icon.size);
            registry.images[icon.name] = make(std::move(parts));
        }
    });
    std::lock_guard lock(registry.mutex);
    auto it = registry.images.find(name);
    // The returned pointer shares ownership, so the image stays valid if the name is later
    // replaced or erased.
    return it == registry.images.end() ? nullptr : it->second;
}

void Image::registerNamed(const std::string& name, Pointer image) {
    // This must run before the lock below: named takes the same non-recursive mutex. Filling first
    // also stops the bundle from overwriting a replacement registered early.
    named(name); // fills the bundle's entries first
    auto& registry = namedRegistry();
    std::lock_guard lock(registry.mutex);
    if (image) {
        registry.images[name] = std::move(image);
    } else if (!isBundleName(name)) {
        registry.images.erase(name);
    }
}

Image::Pointer Image::rendered(ImageSize pointSize, double scale) {
    if (pointSize.isEmpty()) return nullptr;
    Parts parts;
    parts.format = ImageFormat::rendered;
    parts.scale = validScale(scale);
    parts.pixelSize = {pointSize.width * parts.scale, pointSize.height * parts.scale};
    return make(std::move(parts));
}

Image::Pointer Image::animatedImage(std::vector<Pointer> frames, double duration) {
    if (frames.empty()) return nullptr;
    for (const auto& frame : frames) {
        if (!frame) return nullptr;
    }
    Parts parts;
    parts.format = ImageFormat::rendered;
    // Size, scale and count are read before the vector is moved into parts, which leaves it
    // without its frames.
    parts.pixelSize = frames.front()->pixelSize();
    parts.scale = frames.front()->scale();
    parts.sourceFrameCount = frames.size();
    parts.duration = duration > 0 ? duration : 0;
    parts.frames = std::move(frames);
    return make(std::move(parts));
}

ImageSize Image::size() const { return {pixelSize_.width / scale_, pixelSize_.height / scale_}; }

// Copies each field by hand, so a field added to Parts must be added here too or it falls back to
// its default. Frames and encoded bytes are shared, not duplicated.
Image::Pointer Image::withRenderingMode(RenderingMode mode) const {
    Parts parts;
    parts.format = format_;
    parts.pixelSize = pixelSize_;
    parts.scale = scale_;
    parts.sourceFrameCount = sourceFrameCount_;
    parts.frames = frames_;
    parts.duration = duration_;
    parts.renderingMode = mode;
    parts.name = name_;
    parts.encoded = encoded_;
    return make(std::move(parts));
}

} // namespace kestrevane::platform
