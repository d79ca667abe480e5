# The thread-checker build (`./dev test --tsan`, in build-tsan/): everything compiled with
# ThreadSanitizer, but only the tests under these folders are compiled and run. A folder covers
# its subfolders. Add every folder whose code starts threads or is called from several.
set(ZOV_TSAN_TEST_FOLDERS
  foundation/logging
  foundation/threads
  download/engine
  download/pdm
  download/bootstrap
  installer/ipc
  installer/workflow
  installer/install
  services/analytics
  services/content
  signin
  emulator
  tests/support
  identity
  platform/keychain
  platform/window
  ui
)

option(ZOV_TSAN "Build with ThreadSanitizer and only the tests of ZOV_TSAN_TEST_FOLDERS" OFF)
if(ZOV_TSAN)
  if(ZOV_SANITIZE)
    message(FATAL_ERROR "ZOV_TSAN and ZOV_SANITIZE cannot be combined: ThreadSanitizer runs alone")
  endif()
  # -Wno-tsan: Crypto++'s headers use fences, which the checker cannot follow; it warns in
  # every file that includes them.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
  # Builds the thread-checker's test programs and all they start, and nothing else.
  add_custom_target(zov_tsan_tests)
endif()

# zov_add_test_program(<target> TIMEOUT <seconds> [LABELS <labels>] [LAUNCHER <script>]
# SOURCES <files>): a gtest program with one ctest entry per test case, each with the labels;
# a LAUNCHER runs the program (listing and tests alike) with its command line as arguments. In the thread-checker build only the sources under
# ZOV_TSAN_TEST_FOLDERS are compiled, and a program left with none is not made: callers check
# if(TARGET <target>) before they add to it.
function(zov_add_test_program target)
  cmake_parse_arguments(ARG "" "TIMEOUT;LAUNCHER" "SOURCES;LABELS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(ZOV_TSAN)
    set(kept "")
    foreach(src IN LISTS sources)
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
      foreach(folder IN LISTS ZOV_TSAN_TEST_FOLDERS)
        if(rel MATCHES "^${folder}/")
          list(APPEND kept "${src}")
          break()
        endif()
      endforeach()
    endforeach()
    set(sources ${kept})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE GTest::gmock GTest::gtest_main)
  if(ARG_LAUNCHER)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
  endif()
  set(labels "")
  if(ARG_LABELS)
    set(labels LABELS ${ARG_LABELS})
  endif()
  # Listing a sanitized test program takes seconds on a busy machine.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                                  ENVIRONMENT "ZOV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${labels})
  if(ZOV_TSAN)
    add_dependencies(zov_tsan_tests ${target})
  endif()
endfunction()
