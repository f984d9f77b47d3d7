// A build without a web engine: web views stay headless.
#include "KestrevaneSDK/platform/web/WebKitEngine.h"

namespace kestrevane::platform {

const char* builtInWebEngineName() { return "none"; }

WebEngine::Factory webKitEngineFactory(WebKitEngineOptions) { return {}; }

std::shared_ptr<WebEngine> makeBuiltInWebEngine() { return nullptr; }

} // namespace kestrevane::platform
