#include "KestrevaneSDK/network/NetworkError.h"

namespace kestrevane {

std::string description(const NetworkError& error) {
    switch (error.kind) {
    case NetworkError::Kind::editor: return "editor(reason: \"" + error.reason + "\")";
    case NetworkError::Kind::serviceKey: return "serviceKey";
    case NetworkError::Kind::settings: return "settings";
    case NetworkError::Kind::task: return "task";
    case NetworkError::Kind::once: return "once";
    case NetworkError::Kind::file: return "file";
    case NetworkError::Kind::game: return "game";
    case NetworkError::Kind::cancelled: return "cancelled";
    }
    return "task";
}

NetworkError networkErrorFromDescription(const std::optional<std::string>& text) {
    if (!text) return NetworkError::task();
    for (auto kind : {NetworkError::Kind::serviceKey, NetworkError::Kind::settings, NetworkError::Kind::task,
                      NetworkError::Kind::once, NetworkError::Kind::file, NetworkError::Kind::game,
                      NetworkError::Kind::cancelled}) {
        NetworkError candidate{kind, {}};
        if (description(candidate) == *text) return candidate;
    }
    return NetworkError::task();
}

} // namespace kestrevane
