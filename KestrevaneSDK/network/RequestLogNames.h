#pragma once
// The request log: public notification names a host may observe to follow the library's
// traffic, posted through the default notification centre with no object.
//
// "CreateRequest"  a request starts: "requestID" (std::string, a UUID text that is never the
//                  "X-Request-id" header), "request" (std::shared_ptr<platform::URLSessionDataTask>
//                  for queued requests), "dataType" (int: 1 for queued requests, 0 for downloads).
// "AppendResponse" its answer: "requestID" (the same text), "data"
//                  (std::shared_ptr<const Data>: the body as received, the very buffer the
//                  request's caller gets; nullptr when none arrived), "response"
//                  (std::optional<platform::HTTPURLResponse>, empty when none arrived); both
//                  keys are always present.
// "CreateCacheRequest" / "AppendCacheResponse": the same for reads served from the cache; the
//                  answer's "data" is the cached file as a platform::MappedData (absent when
//                  the file could not be read).
namespace kestrevane::RequestLogNames {

inline constexpr const char* CreateRequest = "CreateRequest";
inline constexpr const char* AppendResponse = "AppendResponse";
inline constexpr const char* CreateCacheRequest = "CreateCacheRequest";
inline constexpr const char* AppendCacheResponse = "AppendCacheResponse";

} // namespace kestrevane::RequestLogNames
