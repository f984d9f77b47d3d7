#pragma once
// The editor of user stories as the backend describes it: where its bundle's ZIP archive is,
// its configuration as JSON text, its messages and the whole description it came from.
// The bundle's name and version come from the archive's file name, which has the form
// "<name>_<version>.zip".
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

struct Editor {
    /// The address of the editor's archive, as the backend gives it.
    std::string zipURL;
    /// The editor's configuration as compact JSON text.
    std::string config;
    /// The description's "messages", when every value there is text.
    std::optional<std::map<std::string, std::string>> messages;
    /// The whole description the model was made from.
    std::optional<OrderedJSON> source;

    static Editor make(std::string editorURL, std::string config = {},
                       std::optional<std::map<std::string, std::string>> messages = std::nullopt,
                       std::optional<OrderedJSON> source = std::nullopt) {
        return Editor{std::move(editorURL), std::move(config), std::move(messages), std::move(source)};
    }

    /// The first "_"-separated part of the archive's file name without its extension (the
    /// whole name when it holds no "_"); the MD5 text of `zipURL` when it is no URL.
    std::string name() const;
    /// The second part of that split; "v1" when there is none or `zipURL` is no URL.
    std::string version() const;

    friend bool operator==(const Editor&, const Editor&) = default;
};

} // namespace kestrevane
