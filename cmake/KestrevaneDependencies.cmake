# The libraries the SDK links. Used by the project itself and, installed beside the package
# configuration, by hosts that `find_package(Kestrevane)`: a static library's private
# dependencies must be found again where it is linked.
include(CMakeFindDependencyMacro)

# In a package configuration a missing dependency makes the package "not found"; in the
# project itself it is an error.
macro(kestrevane_find_dependency name)
  if(CMAKE_FIND_PACKAGE_NAME)
    find_dependency(${name})
  else()
    find_package(${name} REQUIRED)
  endif()
endmacro()

kestrevane_find_dependency(Threads)
kestrevane_find_dependency(nlohmann_json)
kestrevane_find_dependency(CURL)
kestrevane_find_dependency(OpenSSL)
kestrevane_find_dependency(ZLIB)
kestrevane_find_dependency(PNG)
kestrevane_find_dependency(JPEG)
kestrevane_find_dependency(PkgConfig)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)

# giflib ships neither a CMake package nor a pkg-config file.
if(NOT TARGET Kestrevane::gif)
  find_library(KESTREVANE_GIF_LIBRARY gif REQUIRED)
  find_path(KESTREVANE_GIF_INCLUDE_DIR gif_lib.h REQUIRED)
  add_library(Kestrevane::gif UNKNOWN IMPORTED)
  set_target_properties(Kestrevane::gif PROPERTIES
    IMPORTED_LOCATION "${KESTREVANE_GIF_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${KESTREVANE_GIF_INCLUDE_DIR}")
endif()

# The web engine, when the build carries one.
include(${CMAKE_CURRENT_LIST_DIR}/KestrevaneWebEngine.cmake)
# The drawing of view trees, when the build carries one.
include(${CMAKE_CURRENT_LIST_DIR}/KestrevaneDrawing.cmake)
# How platform windows are shown on the desktop, when the build can show them.
include(${CMAKE_CURRENT_LIST_DIR}/KestrevaneWindow.cmake)
# How video frames are decoded, when the build decodes them.
include(${CMAKE_CURRENT_LIST_DIR}/KestrevaneVideo.cmake)
