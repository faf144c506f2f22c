# orvane_module(NAME <name> [DEPS <targets...>] [TEST_DEPS <targets...>]
#               [POSIX_ONLY_TESTS <files...>] [POSIX_ONLY_CASES <Suite.Case...>]
#               [OWN_PROCESS_CASES <Suite.Case...>])
#
# Declares the library orvane_<name> from every *.cpp in the calling folder except
# *_test.cpp, and, when tests exist, the test executable orvane_<name>_tests from the
# *_test.cpp files, registered with ctest.
#
# Files ending in _win.cpp (or _win_test.cpp) are built only for Windows and files
# ending in _posix.cpp (or _posix_test.cpp) everywhere else: that is how a module picks
# its platform's implementation of one header, without #ifdef in the code.
# POSIX_ONLY_TESTS names test files left out of the Windows build: suites that need the
# real git or go, /bin/sh fake programs, or POSIX file modes, which Wine does not offer.
# POSIX_ONLY_CASES names single tests that the Windows run filters out: cases whose
# expectations are written with "/" separators, POSIX path rules or a case-sensitive
# file system.
# OWN_PROCESS_CASES names tests that must not share their process with others (they
# signal the process itself, for instance): when the tests run in groups
# (ORVANE_TEST_SHARDS), each of these still runs alone.
#
# A module sees only its own headers and those of the modules it declares (and what
# they declare in turn): its include path is a folder holding just a link
# <name> -> src/<name>, so "git/git.h" is found only through orvane_git. Only the
# declared DEPS are linked, so a module that uses a higher one fails to compile and
# link; scripts/check-includes also refuses an include of a module that is not
# declared directly.
function(orvane_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;TEST_DEPS;POSIX_ONLY_TESTS;POSIX_ONLY_CASES;OWN_PROCESS_CASES"
                        ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(WIN32)
    set(other_platform "_posix(_test)?\\.cpp$")
  else()
    set(other_platform "_win(_test)?\\.cpp$")
  endif()
  list(FILTER sources EXCLUDE REGEX "${other_platform}")
  list(FILTER tests EXCLUDE REGEX "${other_platform}")
  if(WIN32)
    foreach(file IN LISTS M_POSIX_ONLY_TESTS)
      list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    endforeach()
  endif()
  set(target orvane_${M_NAME})
  set(include_root ${PROJECT_BINARY_DIR}/include/${M_NAME})
  file(MAKE_DIRECTORY ${include_root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${M_NAME} SYMBOLIC)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${include_root})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_root})
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()
  if(tests AND NOT ORVANE_FUZZ)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} orvane_testsupport ${M_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    # GoogleTest's headers cost more to parse than most test files themselves: every
    # test executable takes them precompiled once per build folder (orvane_test_pch).
    if(ORVANE_PCH)
      target_precompile_headers(${target}_tests REUSE_FROM orvane_test_pch)
      if(NOT WIN32)
        target_compile_options(${target}_tests PRIVATE -pthread)
      endif()
    endif()
    set_property(GLOBAL APPEND PROPERTY ORVANE_TEST_TARGETS ${target}_tests)
    # Pages show times in the machine's zone; the tests run in UTC wherever they run,
    # and the tests of the zone itself choose theirs.
    if(CMAKE_CROSSCOMPILING)
      # Under Wine every start of a test program costs seconds: each program is one
      # ctest entry that runs all of its tests.
      set(filter "")
      if(M_POSIX_ONLY_CASES)
        list(JOIN M_POSIX_ONLY_CASES ":" cases)
        set(filter "--gtest_filter=-${cases}")
      endif()
      add_test(NAME ${target}_tests COMMAND ${target}_tests ${filter})
      # The build folder as Wine shows a Linux path: on the current drive, which is the
      # one mapping the Linux root.
      set_tests_properties(${target}_tests PROPERTIES ENVIRONMENT
                           "ORVANE_TEST_BINARY_DIR=${PROJECT_BINARY_DIR};TZ=UTC0")
    elseif(ORVANE_TEST_SHARDS)
      # Tests in groups: GoogleTest's sharding splits a program's tests over up to
      # ORVANE_TEST_SHARDS processes (one per test file at most). A sanitizer build
      # spends a good part of a second starting each test program, which over some
      # eight hundred tests was a third of the run.
      set(environment "ORVANE_TEST_BINARY_DIR=${PROJECT_BINARY_DIR};TZ=UTC0")
      set(exclude "")
      if(M_OWN_PROCESS_CASES)
        list(JOIN M_OWN_PROCESS_CASES ":" cases)
        set(exclude "--gtest_filter=-${cases}")
        foreach(case IN LISTS M_OWN_PROCESS_CASES)
          add_test(NAME ${case} COMMAND ${target}_tests --gtest_filter=${case})
          set_tests_properties(${case} PROPERTIES ENVIRONMENT "${environment}")
        endforeach()
      endif()
      list(LENGTH tests shards)
      if(shards GREATER ORVANE_TEST_SHARDS)
        set(shards ${ORVANE_TEST_SHARDS})
      endif()
      math(EXPR last "${shards} - 1")
      foreach(index RANGE ${last})
        add_test(NAME ${target}_tests/${index} COMMAND ${target}_tests ${exclude})
        set_tests_properties(${target}_tests/${index} PROPERTIES ENVIRONMENT
                             "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
      endforeach()
    else()
      gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60
                           PROPERTIES ENVIRONMENT "ORVANE_TEST_BINARY_DIR=${PROJECT_BINARY_DIR};TZ=UTC0")
    endif()
  endif()
endfunction()
