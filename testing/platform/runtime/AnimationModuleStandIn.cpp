#include "testing/platform/runtime/AnimationModuleStandIn.h"

#include <mutex>
#include <utility>

#include "KestrevaneSDK/games/LottieBridge.h"
#include "KestrevaneSDK/platform/runtime/Runtime.h"

namespace kestrevane::testing {

using platform::RuntimeArguments;
using platform::RuntimeClass;
using platform::RuntimeObject;
using platform::RuntimeValue;

struct AnimationModuleStandIn::State {
    std::mutex mutex;
    AnimationModuleOptions options;
    std::vector<std::shared_ptr<AnimationViewStandIn>> views;
};

AnimationViewStandIn::AnimationViewStandIn(std::shared_ptr<const RuntimeClass> cls, const AnimationModuleOptions& options)
    : class_(std::move(cls)), options_(options) {}

// An unset endFrame falls through to the same nullopt as an unknown key.
std::optional<RuntimeValue> AnimationViewStandIn::valueForKey(const std::string& key) const {
    if (key == "isAnimationLoaded") return RuntimeValue(loaded_);
    if (key == "endFrame" && options_.endFrame) return RuntimeValue(*options_.endFrame);
    return std::nullopt;
}

bool AnimationViewStandIn::reportLoaded() {
    if (!pendingReport_) return false;
    // The block is taken out before it runs, so a block that calls back into this view finds
    // nothing waiting, and a second call answers false. The explicit nullptr is there because
    // moving alone need not leave the source empty.
    auto report = std::move(pendingReport_);
    pendingReport_ = nullptr;
    report(RuntimeArguments{RuntimeValue(options_.loops), RuntimeValue(0.0), RuntimeValue(0.0)});
    return true;
}

AnimationModuleStandIn::AnimationModuleStandIn(AnimationModuleOptions options) : state_(std::make_shared<State>()) {
    state_->options = options;
    auto viewClass = std::make_shared<RuntimeClass>(LottieBridge::viewClassName, options.objectClasses);
    auto moduleClass = std::make_shared<RuntimeClass>(LottieBridge::moduleClassName, options.objectClasses);
    // Weak, because the state holds the views, the views hold their class and the class holds
    // these lambdas; a strong pointer would close that ring and nothing in it would be freed.
    std::weak_ptr<State> weakState = state_;

    if (options.listsIsLottieConnected) {
        // Stays empty when the implementation is switched off, so the method is then listed with
        // nothing behind it.
        RuntimeClass::ClassImplementation isConnected;
        if (options.implementsIsLottieConnected) {
            isConnected = [weakState](const RuntimeArguments&) {
                auto state = weakState.lock();
                if (!state) return RuntimeValue(false);
                std::lock_guard lock(state->mutex);
                // Read on each call, so setConnected takes effect without registering the class
                // again.
                return RuntimeValue(state->options.connected);
            };
        }
        viewClass->addClassMethod("isLottieConnected", std::move(isConnected));
    }
    viewClass->addInstanceMethod("setAnimationData:complete:", [](RuntimeObject& self, const RuntimeArguments& arguments) {
        auto& view = dynamic_cast<AnimationViewStandIn&>(self);
        if (!arguments.empty()) {
            if (auto data = arguments[0].get<Data>()) view.animations_.push_back(*data);
        }
        // Set before the block can run, so a block that checks the key sees true. With loadsAtOnce
        // off and reportsAtOnce on, the block runs while the key still answers false.
        if (view.options_.loadsAtOnce) view.loaded_ = true;
        if (arguments.size() > 1) {
            // A later block replaces one still waiting, which is then not called.
            if (auto block = arguments[1].get<platform::RuntimeBlock>()) view.pendingReport_ = *block;
        }
        if (view.options_.reportsAtOnce) view.reportLoaded();
        return RuntimeValue();
    });
    viewClass->addInstanceMethod("setCurrentFrame:", [](RuntimeObject& self, const RuntimeArguments& arguments) {
        auto& view = dynamic_cast<AnimationViewStandIn&>(self);
        if (!arguments.empty()) {
            if (auto frame = arguments[0].get<double>()) view.frames_.push_back(*frame);
        }
        return RuntimeValue();
    });
    viewClass->addInstanceMethod("play", [](RuntimeObject& self, const RuntimeArguments&) {
        ++dynamic_cast<AnimationViewStandIn&>(self).playCount_;
        return RuntimeValue();
    });

    if (options.listsGetLottieView) {
        std::weak_ptr<const RuntimeClass> weakViewClass = viewClass;
        moduleClass->addClassMethod("getLottieView", [weakState, weakViewClass](const RuntimeArguments&) {
            auto state = weakState.lock();
            auto cls = weakViewClass.lock();
            // The empty value stands for nil: given when views are switched off, or when the state
            // or the view class is gone.
            if (!state || !cls || !state->options.makesViews) return RuntimeValue();
            auto view = std::make_shared<AnimationViewStandIn>(cls, state->options);
            {
                // The lock covers just the list; the view is built before it is taken.
                std::lock_guard lock(state->mutex);
                state->views.push_back(view);
            }
            return RuntimeValue(std::shared_ptr<RuntimeObject>(view));
        });
    }
    platform::Runtime::shared().registerClass(viewClass);
    platform::Runtime::shared().registerClass(moduleClass);
}

AnimationModuleStandIn::~AnimationModuleStandIn() {
    platform::Runtime::shared().unregisterClass(LottieBridge::moduleClassName);
    platform::Runtime::shared().unregisterClass(LottieBridge::viewClassName);
}

std::vector<std::shared_ptr<AnimationViewStandIn>> AnimationModuleStandIn::views() const {
    std::lock_guard lock(state_->mutex);
    return state_->views;
}

// Null until the first view has been made.
std::shared_ptr<AnimationViewStandIn> AnimationModuleStandIn::lastView() const {
    std::lock_guard lock(state_->mutex);
    return state_->views.empty() ? nullptr : state_->views.back();
}

void AnimationModuleStandIn::setConnected(bool connected) {
    std::lock_guard lock(state_->mutex);
    state_->options.connected = connected;
}

} // namespace kestrevane::testing
