/*
 * Declares the slots a host fills to hear of story updates, action links, the reader, cell taps,
 * goods, sharing and the three kinds of event. The class has no fields; each slot is a getter that
 * returns a std::function by value and a setter that takes one. A function read from a slot
 * therefore stays callable after the slot is given another.
 */
#pragma once
// Host callbacks and event handlers of the entry object. Reading an optional callback gives an
// empty function when none is installed; writing an empty function removes it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/ActionType.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/ReaderDeleagate.h"
#include "KestrevaneSDK/core/SharingObject.h"
#include "KestrevaneSDK/core/StoriesType.h"

namespace kestrevane {

class CallbacksAPI {
public:
using StoriesDidUpdated = std::function<void(bool, const StoriesType&)>;
    using OnActionWith = std::function<void(const std::string&, ActionType, std::optional<StoriesType>)>;
    using ReaderCallback = std::function<void(const StoriesType&)>;
    using CellCallback = std::function<void()>;
    using GetGoodsObject = std::function<void(const std::vector<std::string>&, GoodsCompletion)>;
    using GoodItemSelected =
        std::function<void(const std::shared_ptr<GoodsObjectProtocol>&, std::optional<StoriesType>)>;
    using CustomShare = std::function<void(const SharingObject&, std::function<void(bool)>)>;
    using StoriesEvent = std::function<void(const KSVEvent::Story&)>;
    using GameEvent = std::function<void(const KSVEvent::Game&)>;
    using FailureEvent = std::function<void(const KSVEvent::Failure&)>;

#define KSV_CALLBACK(Type, name, setter) \
    Type name() const;                  \
    void setter(Type value);
    // Test an optional callback before calling it, since an empty std::function throws
    // std::bad_function_call. `OnActionWith` and `GoodItemSelected` take an optional StoriesType,
    // so their handlers must cope with none. `CustomShare` is itself handed a function taking a
    // bool.
    KSV_CALLBACK(StoriesDidUpdated, storiesDidUpdated, setStoriesDidUpdated)
    KSV_CALLBACK(OnActionWith, onActionWith, setOnActionWith)
    KSV_CALLBACK(ReaderCallback, storyReaderWillShow, setStoryReaderWillShow)
    KSV_CALLBACK(ReaderCallback, storyReaderDidClose, setStoryReaderDidClose)
    KSV_CALLBACK(CellCallback, favoriteCellDidSelect, setFavoriteCellDidSelect)
    KSV_CALLBACK(CellCallback, editorCellDidSelect, setEditorCellDidSelect)
    KSV_CALLBACK(GetGoodsObject, getGoodsObject, setGetGoodsObject)
    KSV_CALLBACK(GoodItemSelected, goodItemSelected, setGoodItemSelected)
    KSV_CALLBACK(CustomShare, customShare, setCustomShare)
    /// The three event handlers are never absent: writing an empty function installs one
    /// that does nothing.
    KSV_CALLBACK(StoriesEvent, storiesEvent, setStoriesEvent)
    KSV_CALLBACK(GameEvent, gameEvent, setGameEvent)
    KSV_CALLBACK(FailureEvent, failureEvent, setFailureEvent)
#undef KSV_CALLBACK

private:
    // KestrevaneAPI needs this to reach the private constructor.
    friend class KestrevaneAPI;
    CallbacksAPI() = default;
};

} // namespace kestrevane
