#pragma once
// Placeholders and tags of the entry object.
#include <map>
#include <string>
#include <vector>

namespace kestrevane {

class SettingsAPI {
public:
    using Table = std::map<std::string, std::string>;
    /// The entry object's `placeholders`; a write replaces them and the local copy, whole.
    Table placeholders() const;
    void setPlaceholders(Table value);
    Table imagesPlaceholders() const;
    void setImagesPlaceholders(Table value);
    void setTags(const std::vector<std::string>& tags);
    void addTags(const std::vector<std::string>& tags);
    void removeTags(const std::vector<std::string>& tags);

private:
    friend class KestrevaneAPI;
    SettingsAPI() = default;
};

} // namespace kestrevane
