# plumaro_module(NAME <name> [DEPS <targets>...] [TEST_DEPS <targets>...] [PROGRAMS <targets>...])
# Builds the folder's sources (every *.cc except *_test.cc, *_main.cc and *_fuzz.cc) into the static
# library plumaro_<name>, and its *_test.cc files into one test program plumaro_<name>_tests.
# PROGRAMS are the programs of this build its tests run (plumaro-sim, plumaroctl, ...): building
# the test program builds them, and CTest brings them up to date before any of the tests runs
# (fixture plumaro_programs, see plumaro_programs_fixture), so `ctest -R NAME` alone works.
function(plumaro_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;TEST_DEPS;PROGRAMS" ${ARGN})
  file(GLOB all_cc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  set(lib_cc)
  set(test_cc)
  foreach(f ${all_cc})
    if(f MATCHES "_test\\.cc$")
      list(APPEND test_cc ${f})
    elseif(NOT f MATCHES "_(main|fuzz)\\.cc$")
      list(APPEND lib_cc ${f})
    endif()
  endforeach()
  set(lib plumaro_${M_NAME})
  if(lib_cc)
    add_library(${lib} STATIC ${lib_cc})
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${lib} PUBLIC ${M_DEPS})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${lib} INTERFACE ${M_DEPS})
  endif()
  if(test_cc)
    add_executable(${lib}_tests ${test_cc})
    target_link_libraries(${lib}_tests PRIVATE ${lib} ${M_TEST_DEPS} plumaro_testing GTest::gmock_main)
    set(environment PLUMARO_SOURCE_DIR=${PROJECT_SOURCE_DIR} PLUMARO_BUILD_DIR=${CMAKE_BINARY_DIR})
    if(PLUMARO_SANITIZE)
      # System libraries (fontconfig, D-Bus, JavaScriptCore, GLib) keep allocations for the life
      # of the process; the file names only their own allocation paths, so a leak of ours is
      # still reported.
      list(APPEND environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/lsan.supp")
    endif()
    # gtest_discover_tests hands PROPERTIES on as one flat list, so a list-valued ENVIRONMENT
    # would keep only its first entry: the listing and every test run through `cmake -E env`.
    set_property(TARGET ${lib}_tests PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env
                                                                      ${environment})
    set(properties)
    if(M_PROGRAMS)
      add_dependencies(${lib}_tests ${M_PROGRAMS})
      set_property(GLOBAL APPEND PROPERTY PLUMARO_TEST_PROGRAMS ${M_PROGRAMS})
      set(properties PROPERTIES FIXTURES_REQUIRED plumaro_programs)
    endif()
    gtest_discover_tests(${lib}_tests
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      DISCOVERY_MODE PRE_TEST
      ${properties})
  endif()
endfunction()

# plumaro_programs_fixture()
# Called once after every folder: the test `plumaro_programs` builds the programs that modules
# named in PROGRAMS, and is the set-up of fixture plumaro_programs, so CTest runs it (one build
# for all of them: two builds at once in one build folder would fight over its files) before any
# test that needs them, also when `ctest -R` selects only that test.
function(plumaro_programs_fixture)
  get_property(programs GLOBAL PROPERTY PLUMARO_TEST_PROGRAMS)
  if(NOT programs)
    return()
  endif()
  list(REMOVE_DUPLICATES programs)
  add_test(NAME plumaro_programs
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${programs})
  set_tests_properties(plumaro_programs PROPERTIES FIXTURES_SETUP plumaro_programs)
endfunction()

# plumaro_fuzzer(<name> <libs>...)
# With PLUMARO_FUZZ, builds <name>.cc of the calling folder as a libFuzzer program in bin/ and
# adds it to the `fuzzers` target (tools/fuzz.sh runs every bin/*_fuzz). Without it, nothing.
function(plumaro_fuzzer name)
  if(NOT PLUMARO_FUZZ)
    return()
  endif()
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cc)
  target_link_libraries(${name} PRIVATE ${ARGN})
  # Fuzzers that need fixtures or shipped files find them through these.
  target_compile_definitions(${name} PRIVATE PLUMARO_FUZZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             PLUMARO_FUZZ_BUILD_DIR="${PROJECT_BINARY_DIR}")
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
endfunction()
