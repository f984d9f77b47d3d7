// The run-time class registry: lookups by name, methods inherited along the superclass chain,
// and declared methods without an implementation.
#include <gtest/gtest.h>

#include <memory>

#include "KestrevaneSDK/platform/runtime/Runtime.h"
#include "KestrevaneSDK/platform/runtime/RuntimeObject.h"

namespace kestrevane::platform {

namespace {

// A minimal object whose class is whatever the test passes in, so that lookups and calls by name
// can be tried on made-up classes. It shares ownership of the class.
class RegistryProbeObject : public RuntimeObject {
public:
    explicit RegistryProbeObject(std::shared_ptr<const RuntimeClass> cls) : class_(std::move(cls)) {}
    std::shared_ptr<const RuntimeClass> runtimeClass() const override { return class_; }

private:
    std::shared_ptr<const RuntimeClass> class_;
};

} // namespace

TEST(RuntimeRegistryTest, SubclassesFindInheritedMethodsAndCountAsTheirBase) {
    auto base = std::make_shared<RuntimeClass>("Probe.Base");
    base->addClassMethod("make", [](const RuntimeArguments&) { return RuntimeValue(7); });
    base->addInstanceMethod("twice", [](RuntimeObject&, const RuntimeArguments& arguments) {
        return RuntimeValue(*arguments.at(0).get<double>() * 2);
    });
    base->addInstanceMethod("declaredOnly", nullptr);
    // Derived adds no methods of its own, so whatever it answers below comes from base. Only
    // derived is registered; base is reached through it.
    auto derived = std::make_shared<RuntimeClass>("Probe.Derived", true, base);
    Runtime::shared().registerClass(derived);

    auto found = Runtime::shared().classFromString("Probe.Derived");
    ASSERT_EQ(found, derived);
    ASSERT_TRUE(found->classMethod("make").has_value());
    // The inner star unwraps the optional that holds the callable, which is then called with no
    // arguments; the outer one unwraps the returned number.
    EXPECT_EQ(*(*found->classMethod("make"))({}).get<std::int64_t>(), 7);
    EXPECT_FALSE(found->classMethod("missing").has_value());

    RegistryProbeObject object(derived);
    EXPECT_TRUE(object.isKindOfClass(*base));
    EXPECT_FALSE(RegistryProbeObject(base).isKindOfClass(*derived));
    auto answer = object.perform("twice", {RuntimeValue(2.5)});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer->get<double>(), 5.0);
    ASSERT_TRUE(found->instanceMethod("declaredOnly").has_value()) << "the selector is listed";
    EXPECT_FALSE(*found->instanceMethod("declaredOnly")) << "without an implementation";
    // perform gives an empty answer for a listed method with no implementation rather than calling
    // an empty function.
    EXPECT_FALSE(object.perform("declaredOnly").has_value());

    // The registry is shared by the whole process, so the probe class is taken out again.
    Runtime::shared().unregisterClass("Probe.Derived");
    EXPECT_EQ(Runtime::shared().classFromString("Probe.Derived"), nullptr);
}

} // namespace kestrevane::platform
