# vaskel_subsystem(<folder> [DEPENDS <libs>...] [SOURCES <extra sources>...] [TEST_DEPENDS <libs>...]
#                  [TEST_SOURCES <extra tests>...])
#
# Declares the library target vaskel_<folder> from every .cpp in src/<folder>/ (not
# recursing), except *_test.cpp and main.cpp. Each *_test.cpp beside the code is linked
# into one GoogleTest executable, vaskel_<folder>_tests, whose tests CTest knows as
# "<folder>.<Suite>.<Test>". Headers are included as "<folder>/<name>.h" from src/. Sources and
# tests of subfolders are named with SOURCES and TEST_SOURCES.
function(vaskel_subsystem folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SOURCES;TEST_DEPENDS;TEST_SOURCES" ${ARGN})
  string(REPLACE "/" "_" name ${folder})
  set(target vaskel_${name})

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|/main)\\.cpp$")
  list(APPEND sources ${ARG_SOURCES})
  list(APPEND tests ${ARG_TEST_SOURCES})

  if(sources)
    add_library(${target} STATIC ${sources})
    target_compile_options(${target} PRIVATE ${VASKEL_PROGRAM_CODE_OPTIONS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()

  if(VASKEL_BUILD_TESTS AND tests)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock)
    # Tests find the shared model files through this absolute path (not through __FILE__,
    # which the compiler cache may make relative to the build folder).
    target_compile_definitions(${target}_tests PRIVATE VASKEL_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
    gtest_discover_tests(${target}_tests TEST_PREFIX "${folder}." DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()
