# How the library draws view trees into pictures, chosen at build time:
#   KESTREVANE_DRAWING=cairo  Cairo and Pango (Debian's libcairo2-dev, libpango1.0-dev)
#   KESTREVANE_DRAWING=none   no drawing: every render reports that the build has none
# Included by KestrevaneDependencies.cmake, in the project and, installed, in the package
# configuration (where the drawing is the one the package was built with).
if(CMAKE_FIND_PACKAGE_NAME)
  set(KESTREVANE_DRAWING_CHOSEN "${Kestrevane_DRAWING}")
else()
  set(KESTREVANE_DRAWING "cairo" CACHE STRING "How view trees are drawn into pictures: cairo or none")
  set_property(CACHE KESTREVANE_DRAWING PROPERTY STRINGS cairo none)
  if(NOT KESTREVANE_DRAWING MATCHES "^(cairo|none)$")
    message(FATAL_ERROR "KESTREVANE_DRAWING is cairo or none, not '${KESTREVANE_DRAWING}'")
  endif()
  set(KESTREVANE_DRAWING_CHOSEN "${KESTREVANE_DRAWING}")
endif()

if(KESTREVANE_DRAWING_CHOSEN STREQUAL "cairo")
  pkg_check_modules(KESTREVANE_CAIRO REQUIRED IMPORTED_TARGET cairo pangocairo)
  # What the pkg-config file of the package adds to its requirements.
  set(KESTREVANE_DRAWING_PC_REQUIRES " cairo pangocairo")
else()
  set(KESTREVANE_DRAWING_PC_REQUIRES "")
endif()

# The library's sources with only the chosen drawing's backend in them; that backend's files
# include GLib's headers, whose macros stay out of the unity batches of the rest.
function(kestrevane_drawing_sources sources_var)
  set(sources ${${sources_var}})
  if(KESTREVANE_DRAWING_CHOSEN STREQUAL "cairo")
    list(FILTER sources EXCLUDE REGEX ".*/platform/draw/none/.*")
    set(backend ${sources})
    list(FILTER backend INCLUDE REGEX ".*/platform/draw/cairo/.*")
    set_source_files_properties(${backend} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  else()
    list(FILTER sources EXCLUDE REGEX ".*/platform/draw/cairo/.*")
  endif()
  set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

function(kestrevane_link_drawing target)
  if(KESTREVANE_DRAWING_CHOSEN STREQUAL "cairo")
    target_link_libraries(${target} PRIVATE PkgConfig::KESTREVANE_CAIRO)
  endif()
endfunction()
