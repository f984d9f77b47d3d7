#include "KestrevaneSDK/platform/window/PointerTouches.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/CollectionViewCell.h"
#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/PanGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/ui/TapGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/TextInput.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane::platform {

namespace {

// A release where the pointer last moved, this soon after the move, ends the movement at its
// speed: the toolkit sends no move between the two. Later, the pointer rested before lifting.
constexpr double kReleaseStillMoving = 0.1;

// The nearest control at or above `view`, if it is enabled.
std::shared_ptr<Control> enabledControl(std::shared_ptr<View> view) {
    for (; view; view = view->superview()) {
        if (auto control = std::dynamic_pointer_cast<Control>(view)) {
            return control->isEnabled() ? control : nullptr;
        }
    }
    return nullptr;
}

// The cell at or above `view` and the collection view that shows it, if any.
std::pair<std::shared_ptr<CollectionViewCell>, std::shared_ptr<CollectionView>> cellUnder(std::shared_ptr<View> view) {
    std::shared_ptr<CollectionViewCell> cell;
    for (; view; view = view->superview()) {
        if (!cell) {
            cell = std::dynamic_pointer_cast<CollectionViewCell>(view);
        } else if (auto collection = std::dynamic_pointer_cast<CollectionView>(view)) {
            return {cell, collection};
        }
    }
    return {};
}

// The web view at or above `view`, if any.
std::shared_ptr<WebView> webViewAt(std::shared_ptr<View> view) {
    for (; view; view = view->superview()) {
        if (auto web = std::dynamic_pointer_cast<WebView>(view)) return web;
    }
    return nullptr;
}

// Whether a recognizer that took the touch keeps it from the view under it.
bool touchTaken(const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers) {
    for (const auto& recognizer : recognizers) {
        const auto state = recognizer->state();
        const bool recognized = state == GestureState::began || state == GestureState::changed ||
                                state == GestureState::ended;
        if (recognized && recognizer->cancelsTouchesInView()) return true;
    }
    return false;
}

// A tap on a control is the control's: tap recognizers of the views above it do not see it
// (drags and long presses still do, so a swipe that starts on a button still swipes).
// Every scroll view under the finger drags its content, also one whose recognizer no code
// has asked for (a scroll view makes it on first use).
std::vector<std::shared_ptr<GestureRecognizer>> recognizersFor(const std::shared_ptr<View>& hit,
                                                               const std::shared_ptr<Control>& control) {
    for (auto view = hit; view; view = view->superview()) {
        if (auto* scroll = dynamic_cast<ScrollView*>(view.get())) scroll->panGestureRecognizer();
    }
    auto recognizers = TouchSequence::recognizersFor(hit);
    if (!control) return recognizers;
    std::erase_if(recognizers, [&](const std::shared_ptr<GestureRecognizer>& recognizer) {
        if (!std::dynamic_pointer_cast<TapGestureRecognizer>(recognizer)) return false;
        auto view = recognizer->view();
        return view && !view->isDescendant(*control);
    });
    return recognizers;
}

} // namespace

double PointerTouches::touchTime(std::optional<double> time) const {
    return time && timeBase_ && std::isfinite(*time) ? *time - *timeBase_ : Clock::shared().uptime();
}

void PointerTouches::pressed(Point point, std::optional<double> time) {
    if (sequence_) released(point, time);
    auto window = window_.lock();
    if (!window) return;
    auto hit = window->hitTest(point);
    if (!hit) return;
    auto control = enabledControl(hit);
    recognizers_ = recognizersFor(hit, control);
    control_ = control;
    pressedView_ = hit;
    // The press counts as done now; what follows keeps the pointer's own pace from it.
    timeBase_.reset();
    if (time && std::isfinite(*time)) timeBase_ = *time - Clock::shared().uptime();
    lastMoved_ = touchTime(time);
    sequence_.emplace(recognizers_, point, lastMoved_);
    last_ = point;
    pressedAt_ = point;
    wandered_ = false;
}

void PointerTouches::moved(Point point, std::optional<double> time) {
    if (!sequence_) return;
    // A time before the last one (a toolkit's clock that went back) counts as the last one.
    lastMoved_ = std::max(lastMoved_, touchTime(time));
    sequence_->move(point, lastMoved_);
    last_ = point;
    if (std::hypot(point.x - pressedAt_.x, point.y - pressedAt_.y) >= PanGestureRecognizer::hysteresis) wandered_ = true;
}

void PointerTouches::released(Point point, std::optional<double> time) {
    if (!sequence_) return;
    const double at = std::max(lastMoved_, touchTime(time));
    if (point != last_ || at - lastMoved_ > kReleaseStillMoving) sequence_->move(point, at);
    sequence_->up(at);
    sequence_.reset();
    const bool wandered =
        wandered_ || std::hypot(point.x - pressedAt_.x, point.y - pressedAt_.y) >= PanGestureRecognizer::hysteresis;
    auto recognizers = std::move(recognizers_);
    recognizers_.clear();
    auto control = control_.lock();
    control_.reset();
    auto pressedView = pressedView_.lock();
    pressedView_.reset();
    auto window = window_.lock();
    if (!window || touchTaken(recognizers)) return;
    // The release must land on what was pressed, as a finger lifted outside cancels the tap.
    auto releasedOn = window->hitTest(point);
    if (control) {
        for (auto view = releasedOn; view; view = view->superview()) {
            if (view == control) {
                control->simulateTap();
                return;
            }
        }
        return;
    }
    // A tap on a page reaches the page, as a finger's touches reach a web view's content; a
    // pointer that wandered off is a drag the page does not take for a click.
    if (auto web = webViewAt(pressedView); web && webViewAt(releasedOn) == web) {
        if (wandered || pagesTakeTheirOwnInput_) return;
        web->tapPage(web->convertFrom(point, nullptr));
        return;
    }
    // A tap on a collection view's cell selects it, as the collection view's own tap would.
    auto [cell, collection] = cellUnder(pressedView);
    if (!cell || cellUnder(releasedOn).first != cell) return;
    if (auto indexPath = collection->indexPathForCell(*cell)) collection->simulateTap(*indexPath);
}

bool PointerTouches::isTaken() const { return sequence_ && touchTaken(recognizers_); }

void PointerTouches::cancelled() {
    if (sequence_) sequence_->cancel();
    sequence_.reset();
    recognizers_.clear();
    control_.reset();
    pressedView_.reset();
}

bool PointerTouches::scrolled(Point point, double deltaY) {
    auto window = window_.lock();
    if (!window || sequence_ || !std::isfinite(deltaY) || deltaY == 0) return false;
    for (auto view = window->hitTest(point); view; view = view->superview()) {
        auto scroll = std::dynamic_pointer_cast<ScrollView>(view);
        if (!scroll || !scroll->isScrollEnabled() || scroll->isDragging()) continue;
        const Point lo = scroll->minimumContentOffset(), hi = scroll->maximumContentOffset();
        if (!(hi.y > lo.y)) continue;
        // From where it is going, when it moves already.
        const Point from = scroll->motionTarget().value_or(scroll->contentOffset());
        const double y = std::clamp(from.y + deltaY, lo.y, hi.y);
        // At its end that way: the scroll goes on to the scroll view around it.
        if (y == scroll->contentOffset().y && y == from.y) continue;
        scroll->setContentOffset({from.x, y});
        return true;
    }
    return false;
}

bool PointerTouches::typed(const std::string& text) {
    auto window = window_.lock();
    auto* input = window ? dynamic_cast<TextInput*>(window->firstResponder().get()) : nullptr;
    return input && input->insertText(text);
}

bool PointerTouches::backspace() {
    auto window = window_.lock();
    auto* input = window ? dynamic_cast<TextInput*>(window->firstResponder().get()) : nullptr;
    return input && input->deleteBackward();
}

} // namespace kestrevane::platform
