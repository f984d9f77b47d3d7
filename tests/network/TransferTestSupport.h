#pragma once
// Set-up shared by the download, font, editor, page-request and pinning tests: a started
// library against the local backend, empty caches and fonts folders, an empty cache index and
// font registry, the user-content services installed, and recorders of the request-log and
// editor notifications.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {

/// A 1x1 PNG picture.
std::string pngBytes();
/// The bytes of a file (empty when it cannot be read).
std::string fileBytes(const std::string& path);
/// A real TrueType font of the system.
inline constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class TransferTest : public NetworkBackendTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts the library with a user and an open session (no request is sent for it).
    void startWithSession();
    /// The request-log and editor notifications seen so far, in order, as
    /// "<name>" (one entry per post).
    std::vector<std::string> logNames() const;
    std::vector<platform::Notification> posts(const std::string& name) const { return transferLog->posts(name); }
    /// The requests the backend received for `path`.
    std::size_t hits(const std::string& path) const { return requestsTo(path).size(); }
    static std::string lruFolder();
    static bool exists(const std::string& path);

    EventLog transferEvents;
    std::unique_ptr<NotificationLog> transferLog;
};

} // namespace kestrevane::testing
