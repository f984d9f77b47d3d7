# Build settings of the SDK's own targets. They are applied per target, never globally, so a
# host that adds the SDK with add_subdirectory keeps its own flags.

# The undefined-behaviour checks of the sanitizer build (KESTREVANE_SANITIZE, beside
# AddressSanitizer): GCC's "undefined" group, plus what Clang's group has that GCC's leaves out:
# a floating-point value converted to an integer type it does not fit (float-cast-overflow).
set(KESTREVANE_UBSAN_CHECKS "undefined,float-cast-overflow")

# Warnings, warnings as errors and sanitizers for one of the SDK's targets.
function(kestrevane_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Fields marked KSV_GUARDED_BY are touched only with their mutex held (util/Mutex.h).
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12's optimised builds take the inactive alternative of a std::variant (a Result
    # moved through a std::function) for a value that may be read uninitialised, and warn on
    # standard-library lines wherever such a call is inlined. Debug builds keep the warning;
    # Clang's uninitialised-value warnings (the compile-alone check) cover every build.
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wno-maybe-uninitialized>)
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      # GCC 12's optimised builds also warn of overlapping or out-of-bounds copies inside the
      # standard library's own string concatenation ("text" + std::string) and vector growth,
      # on copies of sizes that cannot occur (GCC bugs fixed in 13). Debug builds keep them.
      target_compile_options(${target} PRIVATE
        $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread>)
    endif()
  endif()
  if(KESTREVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(KESTREVANE_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,${KESTREVANE_UBSAN_CHECKS} -fno-omit-frame-pointer
      -fno-sanitize-recover=${KESTREVANE_UBSAN_CHECKS})
    target_link_options(${target} PRIVATE -fsanitize=address,${KESTREVANE_UBSAN_CHECKS})
  endif()
  if(KESTREVANE_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
  if(KESTREVANE_SANITIZE OR KESTREVANE_TSAN)
    # Line tables are all a sanitizer report needs; full debug info doubles the build.
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-g1>)
  endif()
  kestrevane_fast_link(${target})
endfunction()

# Sanitizer builds link some fifty large programs; LLVM's linker does each in a third of the
# time of the default one. Other builds keep the default.
function(kestrevane_fast_link target)
  if((KESTREVANE_SANITIZE OR KESTREVANE_TSAN) AND KESTREVANE_LLD)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
      target_link_options(${target} PRIVATE -fuse-ld=lld)
    endif()
  endif()
endfunction()

# Benchmark programs: measured only in release builds (`make bench`). A sanitizer build just
# compiles and links them, so their own code is left uninstrumented, which takes a third of
# the time; they still link the sanitizer runtime the library needs.
function(kestrevane_bench_options target)
  if(NOT (KESTREVANE_SANITIZE OR KESTREVANE_TSAN))
    kestrevane_target_options(${target})
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<CONFIG:Debug>:-g0>)
  if(KESTREVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(KESTREVANE_SANITIZE)
    target_link_options(${target} PRIVATE -fsanitize=address,${KESTREVANE_UBSAN_CHECKS})
  else()
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
  kestrevane_fast_link(${target})
endfunction()

# Library code is compiled in batches of files (unity build): file-local names must not clash
# between files. Suites, whose fixtures live in anonymous namespaces, are precompiled instead.
function(kestrevane_unity target)
  if(KESTREVANE_FAST_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 48)
  endif()
endfunction()

# The heavy headers every part of the library includes, precompiled once per target.
function(kestrevane_precompile target)
  if(KESTREVANE_FAST_BUILD)
    target_precompile_headers(${target} PRIVATE
      <nlohmann/json.hpp> <functional> <map> <memory> <mutex> <optional> <string> <vector>)
  endif()
endfunction()

# Test suites: GoogleTest on top of the library's own set, built once and shared by every
# suite; each suite is one unity batch (a third less processor time than batches of eight,
# the largest suite compiles in about two minutes), so the test files of a suite
# must not repeat each other's file-local names either. (A unity batch includes the test
# files, so GCC would take their anonymous-namespace fixtures for ones declared in a header.)
function(kestrevane_precompile_tests target)
  if(NOT KESTREVANE_FAST_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  get_property(first GLOBAL PROPERTY KESTREVANE_TEST_PCH)
  if(first)
    target_precompile_headers(${target} REUSE_FROM ${first})
  else()
    set_property(GLOBAL PROPERTY KESTREVANE_TEST_PCH ${target})
    target_precompile_headers(${target} PRIVATE
      <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <functional> <map> <memory> <mutex>
      <optional> <string> <vector>)
  endif()
endfunction()

# `out` := the SDK headers reachable from `roots` (paths relative to the project root)
# through quoted "KestrevaneSDK/..." includes, the roots included. Re-running the
# configuration when one of them changes keeps the list current.
function(kestrevane_public_headers out)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST seen)
      continue()
    endif()
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "Public header ${header} does not exist")
    endif()
    list(APPEND seen ${header})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} lines
      REGEX "^[ \t]*#[ \t]*include[ \t]*\"KestrevaneSDK/[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"(KestrevaneSDK/[^\"]+)\".*$" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  list(SORT seen)
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Links `headers` (relative to the project root) into `root`, keeping their paths, and removes
# links of headers that are no longer public.
function(kestrevane_stage_headers root)
  file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  foreach(header IN LISTS staged)
    if(NOT header IN_LIST ARGN)
      file(REMOVE ${root}/${header})
    endif()
  endforeach()
  foreach(header IN LISTS ARGN)
    get_filename_component(folder ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
  endforeach()
endfunction()
