/*
 * Builds GET requests for downloads from the URL, timeout and cache policy given, and takes the
 * rest from shared settings and from application and device data at the time of the call. A later
 * settings change does not alter a request already built.
 */
#include "KestrevaneSDK/network/DownloadRequest.h"

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"

namespace kestrevane {

platform::URLRequest DownloadRequest::make(const platform::URL& url, double timeoutInterval,
                                           platform::URLRequest::CachePolicy cachePolicy) {
    Kestrevane& entry = Kestrevane::shared();
    platform::URLRequest request(url, cachePolicy, timeoutInterval);
    request.httpMethod = "GET";
    request.setValue(NetworkService::userAgent(), "User-Agent");
    request.setValue(entry.currentLanguage(), "Accept-Language");
    request.setValue(platform::AppInfo::current().bundleIdentifier, "X-App-Package-Id");
    request.setValue(platform::UUID().uuidString(), "X-Request-id");
    // Anonymity is read from the shared entry here, whereas APIRequest takes it as an argument;
    // both conditions must hold for the header to be added.
    if (entry.isDeviceIDEnabled.load() && !entry.isAnonymous.load()) {
        request.setValue(platform::DeviceInfo::current().identifierForVendor.value_or(""), "X-Device-Id");
    }
    return request;
}

} // namespace kestrevane
