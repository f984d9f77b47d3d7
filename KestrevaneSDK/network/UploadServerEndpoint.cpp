/*
 * Reads the upload address from a JSON object and writes it back as one, using the single key
 * "url".
 */
#include "KestrevaneSDK/network/UploadServerEndpoint.h"

namespace kestrevane {

UploadServerEndpoint UploadServerEndpoint::decode(const JSON& value) {
    requireObject(value, "UploadServerEndpoint");
    UploadServerEndpoint endpoint;
    endpoint.url = decodeRequired<std::string>(value, "url");
    return endpoint;
}

OrderedJSON UploadServerEndpoint::encode() const {
    OrderedJSON json = OrderedJSON::object();
    json["url"] = url;
    return json;
}

} // namespace kestrevane
