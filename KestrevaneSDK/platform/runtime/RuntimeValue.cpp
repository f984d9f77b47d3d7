/*
 * Keeps one value of several possible kinds inside a fixed byte buffer, constructed there by
 * placement new and read back through a cast. Each constructor builds a variant holding its kind,
 * and the other members reach it through `storage()`, so a live object's buffer holds a
 * constructed variant from constructor to destructor. Reads go through `get`, which tests the kind
 * and never converts.
 */
#include "KestrevaneSDK/platform/runtime/RuntimeValue.h"

#include <new>
#include <utility>
#include <variant>

namespace kestrevane::platform {

RuntimeValue::Storage& RuntimeValue::storage() {
    // Fails the build if a variant with larger or more strictly aligned members outgrows the
    // buffer; the header's 40 bytes then have to grow with it.
    static_assert(sizeof(Storage) <= sizeof storage_ && alignof(Storage) <= alignof(RuntimeValue),
                  "RuntimeValue's storage is too small for its value");
    return *std::launder(reinterpret_cast<Storage*>(storage_));
}
const RuntimeValue::Storage& RuntimeValue::storage() const {
    return *std::launder(reinterpret_cast<const Storage*>(storage_));
}

RuntimeValue::RuntimeValue() { new (storage_) Storage(); }
RuntimeValue::RuntimeValue(bool value) { new (storage_) Storage(value); }
// There is no `int` kind: the value is widened, so `get<std::int64_t>()` finds it.
RuntimeValue::RuntimeValue(int value) { new (storage_) Storage(static_cast<std::int64_t>(value)); }
RuntimeValue::RuntimeValue(std::int64_t value) { new (storage_) Storage(value); }
RuntimeValue::RuntimeValue(double value) { new (storage_) Storage(value); }
RuntimeValue::RuntimeValue(std::string value) { new (storage_) Storage(std::move(value)); }
// A null pointer becomes an empty text, not nil, so `isNil()` is false for it.
RuntimeValue::RuntimeValue(const char* value) { new (storage_) Storage(std::string(value ? value : "")); }
RuntimeValue::RuntimeValue(Data value) { new (storage_) Storage(std::move(value)); }
RuntimeValue::RuntimeValue(std::shared_ptr<RuntimeObject> value) { new (storage_) Storage(std::move(value)); }
RuntimeValue::RuntimeValue(RuntimeBlock value) { new (storage_) Storage(std::move(value)); }
RuntimeValue::RuntimeValue(std::shared_ptr<ViewController> value) { new (storage_) Storage(std::move(value)); }
RuntimeValue::RuntimeValue(const RuntimeValue& other) { new (storage_) Storage(other.storage()); }
// The source keeps its kind with a moved-from value; it doesn't turn nil and still needs its
// destructor.
RuntimeValue::RuntimeValue(RuntimeValue&& other) noexcept { new (storage_) Storage(std::move(other.storage())); }
RuntimeValue& RuntimeValue::operator=(const RuntimeValue& other) {
    if (this != &other) storage() = other.storage();
    return *this;
}
RuntimeValue& RuntimeValue::operator=(RuntimeValue&& other) noexcept {
    if (this != &other) storage() = std::move(other.storage());
    return *this;
}
// The buffer is plain bytes to the compiler, so the variant has to be destroyed by hand or its
// text, bytes or shared pointer would leak.
RuntimeValue::~RuntimeValue() { storage().~Storage(); }

bool RuntimeValue::isNil() const { return std::holds_alternative<std::monostate>(storage()); }

template <class T>
const T* RuntimeValue::get() const {
    return std::get_if<T>(&storage());
}

// The template body is visible only in this source, so a new kind in `Storage` needs its own line
// here and an `extern` one in the header.
template const std::monostate* RuntimeValue::get<std::monostate>() const;
template const bool* RuntimeValue::get<bool>() const;
template const std::int64_t* RuntimeValue::get<std::int64_t>() const;
template const double* RuntimeValue::get<double>() const;
template const std::string* RuntimeValue::get<std::string>() const;
template const Data* RuntimeValue::get<Data>() const;
template const std::shared_ptr<RuntimeObject>* RuntimeValue::get<std::shared_ptr<RuntimeObject>>() const;
template const RuntimeBlock* RuntimeValue::get<RuntimeBlock>() const;
template const std::shared_ptr<ViewController>* RuntimeValue::get<std::shared_ptr<ViewController>>() const;

} // namespace kestrevane::platform
