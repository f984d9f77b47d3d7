#pragma once
// The Kestrevane SDK for a host application: include this header and link
// `Kestrevane::kestrevane`.
//
// - `Kestrevane::shared()` (or the facade `KestrevaneAPI::shared()`) is the entry object: the
//   service key and settings (`initWith`), appearance options, callbacks and events, tags,
//   favorites, readers and preloads.
// - `NetworkService::shared()` is the network client the library talks to its backend with.
// - `CacheManager::shared()` gets a reader's content ready before it is shown: it fetches and
//   writes the pages of `Story` objects and brings their slide files into the cache (the
//   readers start it as they open and page).
// - The host runs the library's main queue in its loop (`platform::MainQueue::shared()`):
//   every callback, event and completion arrives there, except the progress and completion
//   of `GameManager::getGame`, which arrive on the game manager's own queue.
// - Host configuration the platform would otherwise give: the caches folder
//   (`platform::FileManager::setCachesRoot`), the user-defaults file (`platform::UserDefaults`), the
//   application's name, version and bundle identifier (`platform::AppInfo`), how connectivity
//   is learnt (`platform::ReachabilityMonitor::setFactory`), and a CA bundle for a backend
//   with a private certificate authority (`NetworkService::setCABundlePath`).
// - Goods: the host answers `getGoodsObject` with `GoodObject` items (or its own
//   `GoodsObjectProtocol` items with its own `GoodsCellProtocol` cell in `goodCell`), or puts
//   its own `CustomGoodsView` into `goodsView` to show its own product screen.
// - `GameManager::shared()` launches a game on the server (`launchGame`) and makes its files
//   ready on disk (`getGame`: archive, unpacking, resource files, then the path of its page,
//   answered on the manager's queue "com.kestrevane.game"); a `Game` carries what the launch
//   answer says of it (`applyLaunchAnswer`).
// - Games: while a game downloads, the game reader shows `DownloadPlaceholder` (or the host's
//   own `DownloadPlaceholderProtocol` view set as `gamePlaceholderView`).
// - Optional modules a host links (the file picker "KSVFilePicker.KSVFilePicker", the
//   animation module) make their classes known by name through `platform::Runtime`; the file
//   picker leaves the files the user picks in `NSFileManager::assetsCachePath()`, the one
//   folder the game page's asset schemes and uploads read.
// - A host's own web engine behind the library's web views: `platform::WebEngine::setFactory`.
// - A host's renderer learns the animations to play at `platform::AnimationObserver`, and the
//   masks that shape views (such as a sheet's rounded top corners) as `platform::ShapeLayer`s.
// - Library pages in a host's own web view: the "story-asset" and "vod-asset" scheme handlers
//   (`AssetsSchemeHandler`, `VODAssetsSchemeHandler`) serve the session's shared assets
//   (`StoryAssetsManager`) and video ranges kept by the media cache (`FFCacheManager`).
// - The story reader (`Reader`): a host presents it over its own controller (a `platform::Window`
//   with a root controller) on one of the stories it holds (`show`); the reader closes itself.
// - A phone-number field for a host's own screens: `CSPhoneFormattedTextField` formats what is
//   typed after masks (`PhoneFormat`) set on its `config()` (`ConfigurationRepo`).
// - A host that draws its own story covers: `StoryListAPI` loads a feed into `StoryCellData`
//   entries, fetches the covers of the cells reported visible and opens the tapped story.
// - Video covers in a host's own cells: `KSVVideoPlayerLayer` plays a story's cover video
//   file frame by frame in a loop (`play`, `stop`, `restart`).
// - Banners: `KSVBannersView` shows the banners of a banner place as a carousel (`create()`
//   after `Kestrevane::preloadBanners` or on its own), with `KSVBannersAppearance`.
// - User stories: `StoryUGCView` lists the user's stories, optionally after an editor cell
//   (`EditorCell`, or the host's own `EditorCellProtocol` cell) whose tap calls
//   `editorCellDidSelect`; the host then opens the editor (`EditorBundle`).
// - A host on a Linux desktop shows a `platform::Window` in a window of its own with
//   `platform::DesktopWindow::open`: its view tree drawn on every frame, the pointer as a finger;
//   its own screens use the platform's views and controls (`platform::Button`). The device's
//   screen the library sizes its screens by is `platform::Screen::main()` (a phone's 375 × 812
//   unless the host configures it, e.g. to its window's size); a window the person resizes
//   takes the new size, and so does the screen where it was the window's size.
// - JSON values are named here without the JSON library's definitions (<nlohmann/json_fwd.hpp>);
//   a host that builds or reads them includes <nlohmann/json.hpp>. Two public headers need those
//   definitions and are included on their own: the editor's model (`Editor`,
//   "KestrevaneSDK/models/Editor.h") and a page's script message (`platform::ScriptMessage`,
//   "KestrevaneSDK/platform/web/ScriptMessage.h").
#include "KestrevaneSDK/banners/KSVBannersView.h"
#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/KestrevaneAPI.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/games/DownloadPlaceholder.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/lists/EditorCell.h"
#include "KestrevaneSDK/lists/KSVVideoPlayerLayer.h"
#include "KestrevaneSDK/lists/StoryListAPI.h"
#include "KestrevaneSDK/lists/StoryView.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/device/ReachabilityMonitor.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/runtime/Runtime.h"
#include "KestrevaneSDK/platform/ui/AnimationObserver.h"
#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ShapeLayer.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/platform/window/DesktopWindow.h"
#include "KestrevaneSDK/reader/Reader.h"
#include "KestrevaneSDK/slide/CSPhoneFormattedTextField.h"
#include "KestrevaneSDK/slide/CustomGoodsView.h"
#include "KestrevaneSDK/slide/GoodObject.h"
#include "KestrevaneSDK/slide/GoodsCellProtocol.h"
#include "KestrevaneSDK/slide/GoodsDelegateFlowLayout.h"
#include "KestrevaneSDK/ugc/EditorBundle.h"
#include "KestrevaneSDK/ugc/EditorDownloadService.h"
#include "KestrevaneSDK/ugc/StoryUGCView.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/NSFileManager.h"
