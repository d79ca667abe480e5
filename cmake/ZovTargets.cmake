# One library per top-level folder. Sources are found by glob so that work in
# different subfolders never collides in one list; files ending in _test.cpp
# form the folder's test program, one ctest entry per test case. SOURCES replaces the glob
# where one folder holds more than one library. TEST_LABELS are ctest labels of every test of
# the folder ("ui" for tests that need a display).
function(zov_folder_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS;TEST_DEPS;SOURCES;TEST_LABELS" ${ARGN})
  if(ARG_SOURCES)
    set(all_sources ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  endif()
  set(lib_sources "")
  set(test_sources "")
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources "${src}")
    elseif(NOT src MATCHES "/(tools|testdata)/")
      list(APPEND lib_sources "${src}")
    endif()
  endforeach()
  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
  endif()
  if(ZOV_BUILD_TESTS AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    set(labels "")
    if(ARG_TEST_LABELS)
      set(labels LABELS ${ARG_TEST_LABELS})
    endif()
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT 300 ENVIRONMENT "ZOV_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                         ${labels})
  endif()
endfunction()
