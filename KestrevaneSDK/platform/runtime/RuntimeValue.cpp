#include "KestrevaneSDK/platform/runtime/RuntimeValue.h"

#include <utility>

namespace kestrevane::platform {

RuntimeValue::RuntimeValue() = default;
RuntimeValue::RuntimeValue(bool value) : storage(value) {}
RuntimeValue::RuntimeValue(int value) : storage(static_cast<std::int64_t>(value)) {}
RuntimeValue::RuntimeValue(std::int64_t value) : storage(value) {}
RuntimeValue::RuntimeValue(double value) : storage(value) {}
RuntimeValue::RuntimeValue(std::string value) : storage(std::move(value)) {}
RuntimeValue::RuntimeValue(const char* value) : storage(std::string(value ? value : "")) {}
RuntimeValue::RuntimeValue(Data value) : storage(std::move(value)) {}
RuntimeValue::RuntimeValue(std::shared_ptr<RuntimeObject> value) : storage(std::move(value)) {}
RuntimeValue::RuntimeValue(RuntimeBlock value) : storage(std::move(value)) {}
RuntimeValue::RuntimeValue(std::shared_ptr<ViewController> value) : storage(std::move(value)) {}
RuntimeValue::RuntimeValue(const RuntimeValue& other) = default;
RuntimeValue::RuntimeValue(RuntimeValue&& other) noexcept = default;
RuntimeValue& RuntimeValue::operator=(const RuntimeValue& other) = default;
RuntimeValue& RuntimeValue::operator=(RuntimeValue&& other) noexcept = default;
RuntimeValue::~RuntimeValue() = default;

bool RuntimeValue::isNil() const { return std::holds_alternative<std::monostate>(storage); }

} // namespace kestrevane::platform
