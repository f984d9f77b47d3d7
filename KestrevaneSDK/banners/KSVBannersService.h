#pragma once
// Loads one banner place from the backend ("banner/place/<id>" with the current tags).
//
// Every request's completion runs exactly once:
//   offline (no reachability monitor, or no connection)   failure `task`, at once on the
//       calling thread; then "NetworkFailure" {"message": "No internet connection"} is posted
//       and a `networkFailure` host event with that text is queued on the main queue.
//   request failed with e                                 "BannersFailure" posted, then on the
//       main queue the `bannersFailure` event "Banners place loading failure", then failure e.
//   body that is not a place                              as above with "Banners place
//       decoding failure", and failure `task`.
//   a place (also one without banners)                    the place, on the main queue.
// The place id reaches the request as one escaped path segment. Stateless; any thread.
#include <functional>
#include <string>

#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

class KSVBannersService {
public:
    using PlaceResult = Result<KSVBannerPlace, NetworkError>;
    using Completion = std::function<void(PlaceResult)>;

    static constexpr const char* offlineMessage = "No internet connection";
    static constexpr const char* loadingFailureMessage = "Banners place loading failure";
    static constexpr const char* decodingFailureMessage = "Banners place decoding failure";

    /// The banners view's request.
    void loadPlace(const std::string& placeID, Completion completion) const;
    /// The preloading's request, with the tags it checked.
    void preloadPlace(const std::string& placeID, std::vector<std::string> tags, Completion completion) const;
    /// Turns the network client's answer into the completion's result (see above).
    static void handleBannerPlaceResponse(const NetworkResult& answer, const Completion& completion);
};

} // namespace kestrevane
