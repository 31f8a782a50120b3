# Every CMakeLists.txt below `root` (at any depth) is added as its own directory;
# a leaf never adds its children itself.
function(plenix_add_leaf_directories root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir ${list_file} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# Registers an engine target so that the library links it.
function(plenix_register_engine target)
  set_property(GLOBAL APPEND PROPERTY PLENIX_ENGINE_TARGETS ${target})
endfunction()

# plenix_add_test(<name> [SERIAL] SOURCES ... [LIBS ...]): a GoogleTest program run through
# ctest; SERIAL runs its tests with no other test beside them.
function(plenix_add_test name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE PLENIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${T_SERIAL} ENVIRONMENT "PLENIX_NO_BROWSER=1;PLENIX_VIEWER_PORT=0")
endfunction()

# plenix_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark program.
function(plenix_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE PLENIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY PLENIX_BENCH_TARGETS ${name})
endfunction()
