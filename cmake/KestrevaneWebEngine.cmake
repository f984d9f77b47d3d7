# The web engine behind the library's web views, chosen at build time:
#   KESTREVANE_WEB_ENGINE=webkitgtk  pages run in WebKitGTK 6.0 (Debian's libwebkitgtk-6.0-dev)
#   KESTREVANE_WEB_ENGINE=none       the headless stand-in: pages are prepared and served but
#                                    no script runs
# Included by KestrevaneDependencies.cmake, in the project and, installed, in the package
# configuration (where the engine is the one the package was built with).
if(CMAKE_FIND_PACKAGE_NAME)
  set(KESTREVANE_WEB_ENGINE_CHOSEN "${Kestrevane_WEB_ENGINE}")
else()
  set(KESTREVANE_WEB_ENGINE "webkitgtk" CACHE STRING "The web engine behind web views: webkitgtk or none")
  set_property(CACHE KESTREVANE_WEB_ENGINE PROPERTY STRINGS webkitgtk none)
  if(NOT KESTREVANE_WEB_ENGINE MATCHES "^(webkitgtk|none)$")
    message(FATAL_ERROR "KESTREVANE_WEB_ENGINE is webkitgtk or none, not '${KESTREVANE_WEB_ENGINE}'")
  endif()
  set(KESTREVANE_WEB_ENGINE_CHOSEN "${KESTREVANE_WEB_ENGINE}")
endif()

if(KESTREVANE_WEB_ENGINE_CHOSEN STREQUAL "webkitgtk")
  # X11's own library: the engine's windows that nobody is to see are kept from the window
  # manager (platform/web/webkitgtk/WebKitOffScreenWindow.cpp).
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkitgtk-6.0 gio-unix-2.0 x11)
endif()

# The library's sources with only the chosen engine's backend in them; that backend's files
# include the toolkit's headers, whose macros stay out of the unity batches of the rest.
function(kestrevane_web_engine_sources sources_var)
  set(sources ${${sources_var}})
  if(KESTREVANE_WEB_ENGINE_CHOSEN STREQUAL "webkitgtk")
    list(FILTER sources EXCLUDE REGEX ".*/platform/web/none/.*")
    set(backend ${sources})
    list(FILTER backend INCLUDE REGEX ".*/platform/web/webkitgtk/.*")
    set_source_files_properties(${backend} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  else()
    list(FILTER sources EXCLUDE REGEX ".*/platform/web/webkitgtk/.*")
  endif()
  set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

function(kestrevane_link_web_engine target)
  if(KESTREVANE_WEB_ENGINE_CHOSEN STREQUAL "webkitgtk")
    target_link_libraries(${target} PRIVATE PkgConfig::WEBKITGTK)
  endif()
endfunction()

# A program of the project that runs the engine (the engine suite, the demo).
function(kestrevane_engine_program target)
  if(KESTREVANE_WEB_ENGINE_CHOSEN STREQUAL "webkitgtk")
    target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/engine-program-exports.map)
  endif()
endfunction()
