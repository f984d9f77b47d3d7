# How the library decodes video (the covers' video frames), chosen at build time:
#   KESTREVANE_VIDEO=gstreamer  GStreamer 1.x decodes the pictures (Debian's libgstreamer1.0-dev
#                               and libgstreamer-plugins-base1.0-dev; at run time its base, good
#                               and libav plug-ins)
#   KESTREVANE_VIDEO=none       no decoder: MP4 files are read for their frames' timing only
# Included by KestrevaneDependencies.cmake, in the project and, installed, in the package
# configuration (where the video backend is the one the package was built with).
if(CMAKE_FIND_PACKAGE_NAME)
  set(KESTREVANE_VIDEO_CHOSEN "${Kestrevane_VIDEO}")
else()
  set(KESTREVANE_VIDEO "gstreamer" CACHE STRING "How video frames are decoded: gstreamer or none")
  set_property(CACHE KESTREVANE_VIDEO PROPERTY STRINGS gstreamer none)
  if(NOT KESTREVANE_VIDEO MATCHES "^(gstreamer|none)$")
    message(FATAL_ERROR "KESTREVANE_VIDEO is gstreamer or none, not '${KESTREVANE_VIDEO}'")
  endif()
  set(KESTREVANE_VIDEO_CHOSEN "${KESTREVANE_VIDEO}")
endif()

if(KESTREVANE_VIDEO_CHOSEN STREQUAL "gstreamer")
  set(KESTREVANE_VIDEO_MODULES gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0)
  pkg_check_modules(KESTREVANE_GSTREAMER REQUIRED IMPORTED_TARGET ${KESTREVANE_VIDEO_MODULES})
else()
  set(KESTREVANE_VIDEO_MODULES "")
endif()

# The library's sources with only the chosen video backend in them; the GStreamer backend's
# files include GLib's headers, whose macros stay out of the unity batches of the rest.
function(kestrevane_video_sources sources_var)
  set(sources ${${sources_var}})
  if(KESTREVANE_VIDEO_CHOSEN STREQUAL "gstreamer")
    list(FILTER sources EXCLUDE REGEX ".*/platform/media/none/.*")
    set(backend ${sources})
    list(FILTER backend INCLUDE REGEX ".*/platform/media/gstreamer/.*")
    set_source_files_properties(${backend} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  else()
    list(FILTER sources EXCLUDE REGEX ".*/platform/media/gstreamer/.*")
  endif()
  set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

function(kestrevane_link_video target)
  if(KESTREVANE_VIDEO_CHOSEN STREQUAL "gstreamer")
    target_link_libraries(${target} PRIVATE PkgConfig::KESTREVANE_GSTREAMER)
  endif()
endfunction()
