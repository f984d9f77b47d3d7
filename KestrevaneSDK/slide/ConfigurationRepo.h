#pragma once
// The formats of one phone field: custom formats chosen by expression, first match wins, and
// the default format used when none matches. A host gets it from its field
// (`CSPhoneFormattedTextField::config()`) and cannot create one. Main thread only.
#include <string>
#include <vector>

#include "KestrevaneSDK/slide/PhoneFormat.h"

namespace kestrevane {

class ConfigurationRepo {
public:
    /// The format used when no custom format matches; a new field's has thirteen slots.
    const PhoneFormat& defaultConfiguration() const { return defaultConfiguration_; }
    void setDefaultConfiguration(PhoneFormat format);

    /// Appends `format` to the custom formats; earlier ones are tried first.
    void add(PhoneFormat format);

private:
    friend class CSPhoneFormattedTextField;
    friend class PhoneFormatter;
    ConfigurationRepo();

    std::vector<PhoneFormat> customConfigs_;
    PhoneFormat defaultConfiguration_;
};

} // namespace kestrevane
