# How a platform window is shown on the desktop, chosen at build time:
#   KESTREVANE_WINDOW=gtk   a GTK 4 window (Debian's libgtk-4-dev); needs the webkitgtk web engine,
#                           whose toolkit start and main-loop driver it shares, and the cairo drawing
#   KESTREVANE_WINDOW=none  no desktop window: opening one reports that the build has none
# The default is gtk when those are there, else none.
# Included by KestrevaneDependencies.cmake, in the project and, installed, in the package
# configuration (where the window backend is the one the package was built with).
if(CMAKE_FIND_PACKAGE_NAME)
  set(KESTREVANE_WINDOW_CHOSEN "${Kestrevane_WINDOW}")
else()
  set(window_default "none")
  if(KESTREVANE_WEB_ENGINE_CHOSEN STREQUAL "webkitgtk" AND KESTREVANE_DRAWING_CHOSEN STREQUAL "cairo")
    pkg_check_modules(KESTREVANE_GTK_PROBE QUIET gtk4)
    if(KESTREVANE_GTK_PROBE_FOUND)
      set(window_default "gtk")
    endif()
  endif()
  set(KESTREVANE_WINDOW "${window_default}" CACHE STRING "How platform windows are shown on the desktop: gtk or none")
  set_property(CACHE KESTREVANE_WINDOW PROPERTY STRINGS gtk none)
  if(NOT KESTREVANE_WINDOW MATCHES "^(gtk|none)$")
    message(FATAL_ERROR "KESTREVANE_WINDOW is gtk or none, not '${KESTREVANE_WINDOW}'")
  endif()
  if(KESTREVANE_WINDOW STREQUAL "gtk" AND NOT (KESTREVANE_WEB_ENGINE_CHOSEN STREQUAL "webkitgtk"
                                               AND KESTREVANE_DRAWING_CHOSEN STREQUAL "cairo"))
    message(FATAL_ERROR "KESTREVANE_WINDOW=gtk needs KESTREVANE_WEB_ENGINE=webkitgtk and KESTREVANE_DRAWING=cairo")
  endif()
  set(KESTREVANE_WINDOW_CHOSEN "${KESTREVANE_WINDOW}")
endif()

if(KESTREVANE_WINDOW_CHOSEN STREQUAL "gtk")
  pkg_check_modules(KESTREVANE_GTK REQUIRED IMPORTED_TARGET gtk4)
  set(KESTREVANE_WINDOW_PC_REQUIRES " gtk4")
else()
  set(KESTREVANE_WINDOW_PC_REQUIRES "")
endif()

# The library's sources with only the chosen window backend in them; the GTK backend's files
# include GLib's headers, whose macros stay out of the unity batches of the rest.
function(kestrevane_window_sources sources_var)
  set(sources ${${sources_var}})
  if(KESTREVANE_WINDOW_CHOSEN STREQUAL "gtk")
    list(FILTER sources EXCLUDE REGEX ".*/platform/window/none/.*")
    set(backend ${sources})
    list(FILTER backend INCLUDE REGEX ".*/platform/window/gtk/.*")
    set_source_files_properties(${backend} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  else()
    list(FILTER sources EXCLUDE REGEX ".*/platform/window/gtk/.*")
  endif()
  set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

function(kestrevane_link_window target)
  if(KESTREVANE_WINDOW_CHOSEN STREQUAL "gtk")
    target_link_libraries(${target} PRIVATE PkgConfig::KESTREVANE_GTK)
  endif()
endfunction()
