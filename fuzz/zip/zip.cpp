// ZIP archives from the backend (the editor bundle, game archives) unpacked into a folder:
// every archive either unpacks or fails cleanly, nothing is ever written outside the folder,
// no link is made, and on success the progress reaches 1.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "KestrevaneSDK/platform/foundation/Progress.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // <home>/zip/box/{archive.zip, out/}: only out/ may gain entries.
    const fs::path box = fs::path(kestrevane::fuzz::privateHome()) / "zip" / "box";
    std::error_code ignored;
    fs::remove_all(box.parent_path(), ignored);
    fs::create_directories(box / "out");
    const fs::path archive = box / "archive.zip";
    {
        std::ofstream stream(archive, std::ios::binary);
        stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    auto progress = kestrevane::platform::Progress::create();
    const bool unpacked = kestrevane::NSFileManager().adoptUnzipItem(archive.string(), (box / "out").string(), progress);

    std::size_t outside = 0;
    for (const auto& entry : fs::recursive_directory_iterator(box.parent_path())) {
        const fs::path path = entry.path();
        FUZZ_CHECK(!entry.is_symlink(), "a link was made: " + path.string());
        if (path == box || path == archive || path == box / "out") continue;
        const auto relative = path.lexically_relative(box / "out");
        if (relative.empty() || *relative.begin() == "..") ++outside;
    }
    FUZZ_CHECK(outside == 0, "an entry was written outside the destination");
    if (unpacked) FUZZ_CHECK(progress->fractionCompleted() == 1.0, "a finished unpacking left its progress short");
    fs::remove_all(box.parent_path(), ignored);
    return 0;
}
