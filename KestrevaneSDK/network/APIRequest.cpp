/*
 * Builds the URL request for API calls, combining the caller's arguments with process-wide
 * settings and device data. The shorter overload looks up the language and forwards to the longer
 * one, which sets the headers. The user id is sent as given, so callers encode it first with the
 * helper at the end.
 */
#include "KestrevaneSDK/network/APIRequest.h"

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"

namespace kestrevane {

platform::URLRequest APIRequest::make(const platform::URL& url, const std::string& method, double timeoutInterval,
                                      const std::string& serviceKey, bool anonymous,
                                      const std::optional<std::string>& sessionID,
                                      const std::optional<std::string>& userID, HeaderOrder order) {
    return make(url, method, timeoutInterval, serviceKey, anonymous, sessionID, userID, order,
                Kestrevane::shared().currentLanguage());
}

platform::URLRequest APIRequest::make(const platform::URL& url, const std::string& method, double timeoutInterval,
                                      const std::string& serviceKey, bool anonymous,
                                      const std::optional<std::string>& sessionID,
                                      const std::optional<std::string>& userID, HeaderOrder order,
                                      const std::string& language) {
    // The shared entry is still needed when the language is passed in, because the device id
    // switch is read from it.
    Kestrevane& entry = Kestrevane::shared();
    platform::URLRequest request(url, platform::URLRequest::CachePolicy::useProtocolCachePolicy, timeoutInterval);
    request.httpMethod = method;
    request.setValue(NetworkService::userAgent(), "User-Agent");
    request.setValue(language, "Accept-Language");
    request.setValue("application/json", "Content-Type");
    request.setValue("application/json", "Accept");
    request.setValue("no-cache", "Cache-Control");
    request.setValue("Bearer " + serviceKey, "Authorization");
    // Exactly one of the two order checks matches, so the session header is set at most once; only
    // its position differs.
    if (order == HeaderOrder::page) request.setValue(sessionID, "Auth-Session-Id");
    request.setValue(NetworkService::appPackageID(), "X-App-Package-Id");
    // Made anew on each call, so building the same request twice gives two different ids.
    request.setValue(platform::UUID().uuidString(), "X-Request-id");
    // Here `anonymous` governs only the device id; the session and user headers depend on their
    // own arguments.
    if (entry.isDeviceIDEnabled.load() && !anonymous) {
        request.setValue(platform::DeviceInfo::currentIdentifierForVendor().value_or(""), "X-Device-Id");
    }
    if (order == HeaderOrder::queue) request.setValue(sessionID, "Auth-Session-Id");
    request.setValue(userID, "X-User-id");
    return request;
}

std::string APIRequest::userIDHeader(const std::string& userID) {
    // For example, "user 1" becomes "user%201". Encoding an already encoded id would turn its "%"
    // into "%25", so apply this once.
    return platform::addingPercentEncoding(userID, platform::URLCharacterSet::urlQueryAllowed()).value_or("");
}

} // namespace kestrevane
