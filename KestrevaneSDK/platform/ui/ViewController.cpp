/*
 * Drives a controller from lazy view loading through appearance callbacks, child containment and
 * modal presentation. A parent owns its children and a presenter owns what it presents, while the
 * links back are weak, so neither relation forms an ownership cycle. Appearance moves through a
 * small state machine whose begin and end calls are passed down to children, and window changes
 * feed the same machine. Presenting and dismissing only pick the controllers involved and check
 * for refusals here; ModalTransition then does the work. Most lookups climb the parent chain,
 * since presentation links often sit on an ancestor.
 */
#include "KestrevaneSDK/platform/ui/ViewController.h"

#include <algorithm>
#include <cstdio>
#include <cxxabi.h>
#include <typeinfo>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/ModalTransition.h"
#include "KestrevaneSDK/platform/ui/NavigationController.h"
#include "KestrevaneSDK/platform/ui/PopoverPresentationController.h"
#include "KestrevaneSDK/platform/ui/PresentationController.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/TabBarController.h"
#include "KestrevaneSDK/platform/ui/UIWarnings.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane::platform {

namespace {

// Builds the name-and-address form used in the warnings. Null is accepted because a controller can
// be marked as being presented while its presenter link is empty.
std::string describe(const ViewController* c) {
    if (!c) return "<nil>";
    const std::string name = c->typeName();
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(c));
    return "<" + name + ": " + address + ">";
}

} // namespace

ViewController::ViewController() = default;

std::string ViewController::typeName() const {
    // Dereferencing a polymorphic object makes typeid report the most derived class, so subclasses
    // get their own name without overriding anything.
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // If demangling fails, the raw mangled name is used. The string copies the text before the
    // malloc'd buffer is freed, and free accepts the null left by a failure.
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

ViewController::~ViewController() {
    // The view and the children may outlive this controller if others share them. Their weak links
    // have expired by now; resetting them also releases the control block, which keeps the
    // object's memory allocated when make_shared created it.
    if (view_) view_->owningController_.reset();
    for (const auto& child : children_) child->parent_.reset();
}

// ---- view ---------------------------------------------------------------------------------

std::shared_ptr<View> ViewController::view() {
    // The flag stops recursion: a loadView override that calls view() before setting one gets
    // null. A view supplied earlier through setView skips both loadView and viewDidLoad, and
    // setting null makes the next call load again.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // Covers an override of loadView that returns without setting a view.
        if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
        loadingView_ = false;
        viewDidLoad();
    }
    return view_;
}

// The old view is unlinked before the new one is linked, so passing the current view again still
// leaves it linked. Called from a constructor, weak_from_this is empty and the view gets no owner.
void ViewController::setView(const std::shared_ptr<View>& view) {
    if (view_) view_->owningController_.reset();
    view_ = view;
    if (view_) view_->owningController_ = weak_from_this();
}

void ViewController::loadView() { setView(std::make_shared<View>(Screen::main().bounds())); }

// ---- appearance ---------------------------------------------------------------------------

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    if (isAppearing) {
        // Only a call in the same direction is ignored. A reversal is accepted midway:
        // disappearing, then begin(true), gives appearing and then appeared, with no
        // viewDidDisappear in between.
        if (appearance_ == AppearanceState::appearing || appearance_ == AppearanceState::appeared) return;
        loadViewIfNeeded();  // a view loads before it first appears
        // The state changes before the callback, so a repeated begin from inside viewWillAppear is
        // dropped.
        appearance_ = AppearanceState::appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == AppearanceState::disappearing || appearance_ == AppearanceState::disappeared) return;
        appearance_ = AppearanceState::disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Children are told after this controller's own callback, and each one filters the call
    // through its own state.
    forwardAppearance(true, isAppearing, animated);
}

void ViewController::endAppearanceTransition() {
    // With no pair open neither branch runs, so an extra end call has no effect.
    if (appearance_ == AppearanceState::appearing) {
        appearance_ = AppearanceState::appeared;
        viewDidAppear(appearanceAnimated_);
        // Cleared only after viewDidAppear, so the callback can still ask isMovingToParent().
        movingToParent_ = false;
        forwardAppearance(false, true, appearanceAnimated_);
    } else if (appearance_ == AppearanceState::disappearing) {
        appearance_ = AppearanceState::disappeared;
        viewDidDisappear(appearanceAnimated_);
        movingFromParent_ = false;
        forwardAppearance(false, false, appearanceAnimated_);
    }
}

void ViewController::forwardAppearance(bool begin, bool appearing, bool animated) {
    if (!shouldAutomaticallyForwardAppearanceMethods()) return;
    // The list is a separate copy made for each phase, so callbacks may add or remove children
    // during the loop. A child that joined between begin and end ignores the end call because its
    // own state has no open pair.
    for (const auto& child : childrenForAppearanceForwarding()) {
        if (begin)
            child->beginAppearanceTransition(appearing, animated);
        else
            child->endAppearanceTransition();
    }
}

std::vector<std::shared_ptr<ViewController>> ViewController::childrenForAppearanceForwarding() const {
    std::vector<std::shared_ptr<ViewController>> list;
    if (!view_) return list;
    for (const auto& child : children_) {
        // Asks only for a loaded view, so forwarding does not itself force a child's view to load.
        auto v = child->viewIfLoaded();
        if (v && v->isDescendant(*view_)) list.push_back(child);
    }
    return list;
}

void ViewController::rootViewWindowWillChange(bool entering) {
    auto p = parent();
    // While the parent is still appearing or disappearing, its forwarding covers the child; acting
    // here as well would compete with it. Controllers without a parent are ignored.
    if (!p || p->appearance_ != AppearanceState::appeared) return;
    const bool applicable = entering ? appearance_ == AppearanceState::disappeared
                                     : appearance_ == AppearanceState::appeared;
    if (!applicable) return;
    // Marks the pair as opened here, so rootViewWindowDidChange does not close one that a
    // container began.
    hookStartedAppearance_ = true;
    beginAppearanceTransition(entering, false);
}

void ViewController::rootViewWindowDidChange() {
    if (!hookStartedAppearance_) return;
    // Cleared before the callbacks run, so a pair that they open through another window change
    // keeps its own mark.
    hookStartedAppearance_ = false;
    endAppearanceTransition();
}

// ---- children -----------------------------------------------------------------------------

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    // Null, the controller itself and an existing child are ignored without any callback.
    if (!child || child.get() == this || child->parent().get() == this) return;
    // A child has one parent at a time, so it leaves the old one, receiving
    // didMoveToParent(nullptr), before it hears about the new one.
    if (child->parent()) child->removeFromParent();
    auto self = shared_from_this();
    child->willMoveToParent(self);
    children_.push_back(child);
    child->parent_ = self;
    child->movingToParent_ = true;
}

void ViewController::removeFromParent() {
    auto p = parent();
    if (!p) return;
    // This reference keeps the controller alive after the parent's list, perhaps its last owner,
    // lets go of it; the lines below still use its members.
    auto self = shared_from_this();
    auto& list = p->children_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    parent_.reset();
    movingFromParent_ = true;
    didMoveToParent(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Starts at the parent, so a navigation controller does not find itself, and returns the
    // nearest match.
    for (auto p = parent(); p; p = p->parent())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (auto p = parent(); p; p = p->parent())
        if (auto tabs = std::dynamic_pointer_cast<TabBarController>(p)) return tabs;
    return nullptr;
}

// ---- presentation -------------------------------------------------------------------------

bool ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion) {
    if (!controller) return false;
    auto source = shared_from_this();
    // The presenting controller: the context-defining ancestor for the current-context styles,
    // otherwise the root of the parent chain.
    const ModalPresentationStyle style = resolvedPresentationStyle(controller->modalPresentationStyle());
    // The source itself can be the context. For a child inside tabs inside a root, with only the
    // tabs defining a context, a current-context style presents from the tabs and other styles
    // from the root. If none defines one, both walks end at the root.
    std::shared_ptr<ViewController> presenting = source;
    if (style == ModalPresentationStyle::currentContext || style == ModalPresentationStyle::overCurrentContext) {
        while (!presenting->definesPresentationContext_ && presenting->parent()) presenting = presenting->parent();
    } else {
        while (presenting->parent()) presenting = presenting->parent();
    }
    auto& warnings = UIWarnings::shared();
    if (controller->presenting_.lock() || controller->beingPresented_) {
        warnings.report("Application tried to present modally a view controller " + describe(controller.get()) +
                        " that is already being presented by " +
                        describe(controller->presenting_.lock().get()) + ".");
        return false;
    }
    // Refuses a controller that is the presenter or one of its ancestors, which would otherwise
    // end up presented from inside its own tree.
    if (controller == presenting || presenting->isDescendantControllerOf(*controller)) {
        warnings.report("Application tried to present modally an active controller " + describe(controller.get()) + ".");
        return false;
    }
    // The check is on the resolved presenter, not on the source: a child of A cannot present B
    // while A presents C.
    if (presenting->presented_) {
        warnings.report("Attempt to present " + describe(controller.get()) + " on " + describe(presenting.get()) +
                        " (from " + describe(source.get()) + ") which is already presenting " +
                        describe(presenting->presented_.get()) + ".");
        return false;
    }
    // The link is weak, so it locks only while the transition object is alive.
    if (presenting->transition_.lock()) {
        warnings.report("Attempt to present " + describe(controller.get()) + " on " + describe(presenting.get()) +
                        " (from " + describe(source.get()) + ") while a presentation is in progress.");
        return false;
    }
    // view() loads on demand, so even a refused call can run the presenter's viewDidLoad.
    if (!presenting->view()->window()) {
        warnings.report("Attempt to present " + describe(controller.get()) + " on " + describe(presenting.get()) +
                        " (from " + describe(source.get()) + ") whose view is not in the window hierarchy.");
        return false;
    }
    // Only an iPad needs the anchor. The lookup returns the same cached object on which the caller
    // set the source view before presenting.
    if (style == ModalPresentationStyle::popover && Device::current().isPad()) {
        auto popover = controller->popoverPresentationController();
        if (!popover || !popover->sourceView()) {
            warnings.report("Attempt to present " + describe(controller.get()) +
                            " as a popover without a source view: set popoverPresentationController's sourceView.");
            return false;
        }
    }
    ModalTransition::present(presenting, controller, source, animated, std::move(completion));
    return true;
}

bool ViewController::isDescendantControllerOf(const ViewController& ancestor) const {
    for (const ViewController* c = this; c; c = c->parent_.lock().get())
        if (c == &ancestor) return true;
    return false;
}

// Something presented by this controller or an ancestor goes first; otherwise the nearest
// controller in the parent chain that was itself presented is chosen. If A presents B and B
// presents C, calling this on B or on C dismisses C.
bool ViewController::dismiss(bool animated, std::function<void()> completion) {
    std::shared_ptr<ViewController> target = presentedViewController();
    if (!target) {
        for (auto c = shared_from_this(); c; c = c->parent())
            if (c->presenting_.lock()) {
                target = c;
                break;
            }
    }
    if (!target) {
        if (completion) MainQueue::shared().async(std::move(completion));
        return true;
    }
    auto presenting = target->presenting_.lock();
    // Both ends are checked, since either may be taking part in another transition.
    if (target->transition_.lock() || (presenting && presenting->transition_.lock())) {
        UIWarnings::shared().report("Attempt to dismiss from view controller " + describe(this) +
                                    " while a presentation or dismiss is in progress!");
        return false;
    }
    ModalTransition::dismiss(target, animated, false, std::move(completion));
    return true;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    // The link is stored on the controller that actually presented, often the root, so a child has
    // to climb to find it.
    for (const ViewController* c = this; c; c = c->parent_.lock().get())
        if (c->presented_) return c->presented_;
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    for (const ViewController* c = this; c; c = c->parent_.lock().get())
        if (auto p = c->presenting_.lock()) return p;
    return nullptr;
}

void ViewController::setModalPresentationStyle(ModalPresentationStyle style) {
    presentationStyle_ = style;
    // A built-in controller was made for the old style, so it is dropped and rebuilt on next use,
    // losing any source view set on it. It is kept while presented, and one that is not built in
    // is left alone.
    if (presentationController_ && presentationController_->builtIn_ && !presenting_.lock())
        presentationController_ = nullptr;
}

std::shared_ptr<PresentationController> ViewController::presentationController() {
    if (presentationController_) return presentationController_;
    const ModalPresentationStyle style = resolvedPresentationStyle(presentationStyle_);
    if (style == ModalPresentationStyle::custom) return nullptr;
    // The result is cached, so settings made on it before presenting are still there when the
    // presentation reads them. The built-in mark is what lets a later style change discard it.
    presentationController_ = style == ModalPresentationStyle::popover
                                  ? std::make_shared<PopoverPresentationController>(shared_from_this(), nullptr)
                                  : std::make_shared<PresentationController>(shared_from_this(), nullptr);
    presentationController_->builtIn_ = true;
    presentationController_->style_ = style;
    return presentationController_;
}

std::shared_ptr<PopoverPresentationController> ViewController::popoverPresentationController() {
    if (resolvedPresentationStyle(presentationStyle_) != ModalPresentationStyle::popover) return nullptr;
    // The cast gives null if the controller held is of another type, even when the style is
    // popover.
    return std::dynamic_pointer_cast<PopoverPresentationController>(presentationController());
}

std::shared_ptr<TransitionCoordinator> ViewController::transitionCoordinator() const {
    for (const ViewController* c = this; c; c = c->parent_.lock().get())
        if (auto t = c->transition_.lock()) return t->coordinator();
    return nullptr;
}

// ---- status bar, orientation, safe area ---------------------------------------------------

InterfaceOrientationMask ViewController::supportedInterfaceOrientations() const {
    return Device::current().userInterfaceIdiom() == UserInterfaceIdiom::pad ? InterfaceOrientationMask::all
                                                                             : InterfaceOrientationMask::allButUpsideDown;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    ++statusBarUpdates_;
    std::shared_ptr<ViewController> root;
    if (auto key = Application::shared().keyWindow()) root = key->rootViewController();
    // Without a key window or a root in it, the search begins at this controller, climbing
    // presenters first and then parents.
    if (!root) {
        root = shared_from_this();
        while (root->presenting_.lock()) root = root->presenting_.lock();
        while (root->parent()) root = root->parent();
    }
    std::shared_ptr<ViewController> owner = root;
    // The topmost qualifying controller wins. If the root presents a sheet and the sheet presents
    // a full-screen controller, the latter owns the status bar; with the sheet alone the root
    // keeps it, unless the sheet asks to capture it.
    for (auto p = root->presented_; p; p = p->presented_)
        if (resolvedPresentationStyle(p->presentationStyle_) == ModalPresentationStyle::fullScreen ||
            p->capturesStatusBar_)
            owner = p;
    Application::shared().setStatusBarHidden(owner->prefersStatusBarHidden());
    Application::shared().setStatusBarStyle(owner->preferredStatusBarStyle());
}

void ViewController::setAdditionalSafeAreaInsets(const EdgeInsets& insets) {
    additionalSafeAreaInsets_ = insets;
    // Layout is requested only for a loaded view, but the callback below runs at once in either
    // case, even when the insets equal the old ones.
    if (view_) view_->setNeedsLayout();
    viewSafeAreaInsetsDidChange();
}

} // namespace kestrevane::platform
