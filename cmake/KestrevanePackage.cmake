# Install rules: the static library, the public headers, a CMake package
# (`find_package(Kestrevane)` → `Kestrevane::kestrevane`) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS kestrevane EXPORT KestrevaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(header IN LISTS KESTREVANE_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})
endforeach()

set(KESTREVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrevane)
install(EXPORT KestrevaneTargets NAMESPACE Kestrevane:: DESTINATION ${KESTREVANE_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KestrevaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KestrevaneConfig.cmake INSTALL_DESTINATION ${KESTREVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KestrevaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KestrevaneConfig.cmake ${PROJECT_BINARY_DIR}/KestrevaneConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/KestrevaneDependencies.cmake ${PROJECT_SOURCE_DIR}/cmake/KestrevaneWebEngine.cmake
  ${PROJECT_SOURCE_DIR}/cmake/KestrevaneDrawing.cmake ${PROJECT_SOURCE_DIR}/cmake/KestrevaneWindow.cmake
  ${PROJECT_SOURCE_DIR}/cmake/KestrevaneVideo.cmake
  DESTINATION ${KESTREVANE_CMAKE_DIR})

# The pkg-config file states what a host needs and no more: its compiler the include folder
# (and the JSON library the public headers include), its linker the static library and the
# link flags of every library that one links (their include folders are not the host's
# business).
set(linked_modules libcurl openssl zlib libpng libjpeg libzip libpcre2-8 freetype2 fontconfig libwebp libwebpdemux
                   libxml-2.0)
if(KESTREVANE_WEB_ENGINE_CHOSEN STREQUAL "webkitgtk")
  list(APPEND linked_modules webkitgtk-6.0 gio-unix-2.0 x11)
endif()
if(KESTREVANE_DRAWING_CHOSEN STREQUAL "cairo")
  list(APPEND linked_modules cairo pangocairo)
endif()
if(KESTREVANE_WINDOW_CHOSEN STREQUAL "gtk")
  list(APPEND linked_modules gtk4)
endif()
list(APPEND linked_modules ${KESTREVANE_VIDEO_MODULES})
pkg_check_modules(KESTREVANE_LINKED REQUIRED ${linked_modules})
list(REMOVE_DUPLICATES KESTREVANE_LINKED_LDFLAGS)
list(JOIN KESTREVANE_LINKED_LDFLAGS " " KESTREVANE_PC_LINKED)
configure_file(${PROJECT_SOURCE_DIR}/cmake/kestrevane.pc.in ${PROJECT_BINARY_DIR}/kestrevane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kestrevane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
