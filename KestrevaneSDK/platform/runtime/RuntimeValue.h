#pragma once
// A value handed to or returned by a method looked up at run time: nothing (nil), a flag, an
// integer, a floating-point number, a text, bytes, an object, a view controller or a block.
//
// Integers and floating-point numbers are distinct kinds, as are flags and integers: a reader
// that asks for one kind gets nothing for another.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane::platform {

class RuntimeObject;
class ViewController;
struct RuntimeValue;

using RuntimeArguments = std::vector<RuntimeValue>;
/// A block handed to a method; the callee calls it with its own arguments, on any thread.
using RuntimeBlock = std::function<void(const RuntimeArguments&)>;

struct RuntimeValue {
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, Data,
                                 std::shared_ptr<RuntimeObject>, RuntimeBlock, std::shared_ptr<ViewController>>;

    RuntimeValue();
    RuntimeValue(bool value);
    RuntimeValue(int value);
    RuntimeValue(std::int64_t value);
    RuntimeValue(double value);
    RuntimeValue(std::string value);
    RuntimeValue(const char* value);
    RuntimeValue(Data value);
    RuntimeValue(std::shared_ptr<RuntimeObject> value);
    RuntimeValue(RuntimeBlock value);
    RuntimeValue(std::shared_ptr<ViewController> value);
    RuntimeValue(const RuntimeValue& other);
    RuntimeValue(RuntimeValue&& other) noexcept;
    RuntimeValue& operator=(const RuntimeValue& other);
    RuntimeValue& operator=(RuntimeValue&& other) noexcept;
    ~RuntimeValue();

    bool isNil() const;
    /// The value when it is of that exact kind, else null.
    template <class T>
    const T* get() const;

private:
    // The value is built in place in `storage_` by the source, so that including this header
    // instantiates no variant; `get` is defined there for each kind of `Storage`.
    Storage& storage();
    const Storage& storage() const;
    alignas(8) unsigned char storage_[40];
};

extern template const std::monostate* RuntimeValue::get<std::monostate>() const;
extern template const bool* RuntimeValue::get<bool>() const;
extern template const std::int64_t* RuntimeValue::get<std::int64_t>() const;
extern template const double* RuntimeValue::get<double>() const;
extern template const std::string* RuntimeValue::get<std::string>() const;
extern template const Data* RuntimeValue::get<Data>() const;
extern template const std::shared_ptr<RuntimeObject>* RuntimeValue::get<std::shared_ptr<RuntimeObject>>() const;
extern template const RuntimeBlock* RuntimeValue::get<RuntimeBlock>() const;
extern template const std::shared_ptr<ViewController>* RuntimeValue::get<std::shared_ptr<ViewController>>() const;

} // namespace kestrevane::platform
