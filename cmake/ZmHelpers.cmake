# Helpers shared by every folder.
#
# zm_library(NAME <target> SOURCES ... [LIBS ...] [QT])
#   A static library of one subsystem. Include paths are the project root, so headers are
#   included as "engine/engine.h", "platform/tick.h", ...
#
# zm_add_gtest(NAME <target> SOURCES ... [LIBS ...] [LABEL <label>] [QT] [TSAN])
#   A GoogleTest executable registered with CTest. QT links the offscreen Qt test main
#   (zm_qt_test_main) instead of gtest_main. TSAN marks a test of threaded code: it is also
#   built and run in the ThreadSanitizer tree, where every other test is left out.
#   ZM_TEST_COMPILE_OPTIONS (a list, empty by default) is added to every test's own sources: CI
#   compiles test code with less optimisation than the code under test.
#
# zm_add_bench(NAME <target> SOURCES ... [LIBS ...])   A Google Benchmark executable.
# zm_add_fuzz(NAME <target> SOURCES ... [LIBS ...])    A libFuzzer target (clang, ZM_FUZZ tree).
# zm_plugin(NAME <module> SOURCES ... [LIBS ...])      A dlopen-able module in bin/plugins/,
#   named exactly <module>.so (no "lib" prefix).

function(zm_library)
  cmake_parse_arguments(A "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${A_NAME} STATIC ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS} Threads::Threads)
  if(A_QT)
    set_target_properties(${A_NAME} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    target_link_libraries(${A_NAME} PUBLIC Qt6::Widgets)
  endif()
endfunction()

function(zm_add_gtest)
  cmake_parse_arguments(A "QT;TSAN" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  if(ZM_TSAN AND NOT A_TSAN)
    return()
  endif()
  if(A_QT AND NOT ZM_UI)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  if(ZM_TEST_COMPILE_OPTIONS)
    # After the build type's flags, so that e.g. -O1 wins over -O2 for the test code only.
    target_compile_options(${A_NAME} PRIVATE ${ZM_TEST_COMPILE_OPTIONS})
  endif()
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gmock Threads::Threads)
  if(A_QT)
    set_target_properties(${A_NAME} PROPERTIES AUTOMOC ON AUTOUIC ON)
    target_link_libraries(${A_NAME} PRIVATE zm_qt_test_main Qt6::Widgets Qt6::Test)
  else()
    target_link_libraries(${A_NAME} PRIVATE GTest::gtest_main)
  endif()
  if(NOT A_LABEL)
    set(A_LABEL misc)
  endif()
  gtest_discover_tests(${A_NAME}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS ${A_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZM_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

function(zm_add_bench)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT ZM_BENCH)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

function(zm_add_fuzz)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT ZM_FUZZ)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY ZM_FUZZ_TARGETS ${A_NAME})
endfunction()

function(zm_plugin)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${A_NAME} MODULE ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  set_target_properties(${A_NAME} PROPERTIES PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${ZM_PLUGIN_DIR}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  # Every symbol must resolve when the module is built, as it must when it is loaded.
  target_link_options(${A_NAME} PRIVATE -Wl,--no-undefined)
endfunction()
