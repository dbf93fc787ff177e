# Build helpers shared by every module.
#
# Sources are found by glob, so adding a file needs no edit here:
#   <module>/**/*.cpp          built into the module library sdx_<module>
#   .../win32/...              only in the Windows tree
#   .../posix/...              only in the host tree
#   .../entry/...              left out (program entry points)
#   tests/<module>/**/test_*.cpp   one GoogleTest program each
#   tests/<module>/**/bench_*.cpp  one Google Benchmark program each (not in sanitizer trees)
#   tests/<module>/**/other .cpp   support code linked into that module's tests
#   tests/common/**/*.cpp          support code linked into every test program
#   tests/<module>/**/live/test_*.cpp  tests on the display or audio devices, run one at a time
#                                      (label "<module>-live")
#   tests/fuzz/fuzz_<name>.cpp     one libFuzzer target each (fuzz tree only), seed corpus in
#                                  tests/fuzz/corpus/<name>/; other .cpp there is support code
# Every program links all module libraries in one rescanned group, so modules may call
# each other in any order.

set(SDX_ROOT ${CMAKE_SOURCE_DIR})

if(WIN32)
  set(SDX_WIN32 1)
  add_compile_definitions(SDX_WIN32=1 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                          _WIN32_WINNT=0x0601 __USE_MINGW_ANSI_STDIO=1)
else()
  set(SDX_WIN32 0)
  add_compile_definitions(SDX_POSIX=1)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(SDX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(SDX_SANITIZER=1)
elseif(SDX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(SDX_SANITIZER=2)
elseif(SDX_SANITIZE STREQUAL "fuzz")
  # The fuzz tree (clang): every library is instrumented for coverage, ASan and UBSan; any
  # finding ends the run.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "the fuzz tree needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(SDX_SANITIZER=3 SDX_FUZZING=1)
endif()

# Drops files that belong to the other platform from a list.
function(sdx_filter_platform out)
  set(result)
  foreach(f ${ARGN})
    if(SDX_WIN32 AND f MATCHES "/posix/")
      continue()
    endif()
    if(NOT SDX_WIN32 AND f MATCHES "/win32/")
      continue()
    endif()
    list(APPEND result ${f})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

set_property(GLOBAL PROPERTY SDX_MODULE_TARGETS "")

# sdx_module(<name> [LIBS <system libraries>...])
function(sdx_module name)
  cmake_parse_arguments(M "" "" "LIBS;WIN32_LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # entry/ holds program entry points, built by the module's own CMakeLists.txt.
  list(FILTER srcs EXCLUDE REGEX "/entry/")
  sdx_filter_platform(srcs ${srcs})
  set(target sdx_${name})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${SDX_ROOT})
    target_link_libraries(${target} PUBLIC ${M_LIBS})
    if(SDX_WIN32)
      target_link_libraries(${target} PUBLIC ${M_WIN32_LIBS})
    endif()
    set_property(GLOBAL APPEND PROPERTY SDX_MODULE_TARGETS ${target})
  endif()
endfunction()

# One interface target that brings every module library, rescanned as a group.
function(sdx_link_all_modules)
  get_property(targets GLOBAL PROPERTY SDX_MODULE_TARGETS)
  add_library(sdx_all INTERFACE)
  target_include_directories(sdx_all INTERFACE ${SDX_ROOT})
  if(targets)
    target_link_libraries(sdx_all INTERFACE "$<LINK_GROUP:RESCAN,${targets}>")
    foreach(t ${targets})
      get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
      if(libs)
        target_link_libraries(sdx_all INTERFACE ${libs})
      endif()
    endforeach()
  endif()
  find_package(Threads REQUIRED)
  target_link_libraries(sdx_all INTERFACE Threads::Threads)
  if(SDX_WIN32)
    target_link_libraries(sdx_all INTERFACE winmm ole32 oleaut32 uuid avrt ksuser setupapi
                          user32 gdi32 comdlg32 shell32 shlwapi advapi32 ws2_32 iphlpapi
                          msimg32 comctl32 psapi)
  endif()
endfunction()

macro(sdx_add_gtest)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  # The Windows tree finds a mingw build of Google Benchmark through benchmark_DIR
  # (tools/deps/build-mingw-deps.sh); without one it has no benchmarks.
  if(NOT SDX_SANITIZE)
    find_package(benchmark QUIET)
  endif()
endmacro()

# Every test and benchmark program of one tests/<module> folder.
function(sdx_module_tests module)
  set(dir ${SDX_ROOT}/tests/${module})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
  sdx_filter_platform(all ${all})
  set(tests)
  set(benches)
  set(support)
  foreach(f ${all})
    get_filename_component(n ${f} NAME)
    if(n MATCHES "^test_")
      list(APPEND tests ${f})
    elseif(n MATCHES "^bench_")
      list(APPEND benches ${f})
    else()
      list(APPEND support ${f})
    endif()
  endforeach()
  if(support)
    add_library(sdx_tests_${module}_support STATIC ${support})
    target_link_libraries(sdx_tests_${module}_support PUBLIC sdx_all GTest::gtest GTest::gmock)
    target_include_directories(sdx_tests_${module}_support PUBLIC ${SDX_ROOT} ${SDX_ROOT}/tests)
  endif()
  foreach(f ${tests})
    get_filename_component(n ${f} NAME_WE)
    string(REGEX REPLACE "^test_" "" n ${n})
    set(t ${module}_${n})
    add_executable(${t} ${f})
    target_include_directories(${t} PRIVATE ${SDX_ROOT}/tests)
    if(support)
      # Fakes in the support code may stand in for what a module calls, so both are rescanned.
      get_property(modules GLOBAL PROPERTY SDX_MODULE_TARGETS)
      string(REPLACE ";" "," modules "${modules}")
      target_link_libraries(${t} PRIVATE "$<LINK_GROUP:RESCAN,sdx_tests_${module}_support,${modules}>")
    endif()
    if(TARGET sdx_tests_common)
      target_link_libraries(${t} PRIVATE sdx_tests_common)
    endif()
    # A module may give its tests program resources (pictures) through this target.
    if(TARGET sdx_${module}_test_resources)
      target_link_libraries(${t} PRIVATE sdx_${module}_test_resources)
    endif()
    target_link_libraries(${t} PRIVATE sdx_all GTest::gtest GTest::gmock GTest::gtest_main)
    # Programs under a live/ folder use the display or the audio devices of the test bed
    # and run one at a time.
    # Their label is "<module>-live" (one word: the discovered tests' properties take no lists).
    set(serial FALSE)
    set(label ${module})
    if(f MATCHES "/live/")
      set(serial TRUE)
      set(label ${module}-live)
    endif()
    gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS ${label} TIMEOUT 600 RUN_SERIAL ${serial})
  endforeach()
  if(benchmark_FOUND)
    foreach(f ${benches})
      get_filename_component(n ${f} NAME_WE)
      set(t ${module}_${n})
      add_executable(${t} ${f})
      target_include_directories(${t} PRIVATE ${SDX_ROOT}/tests)
      if(support)
        target_link_libraries(${t} PRIVATE sdx_tests_${module}_support)
      endif()
      if(TARGET sdx_${module}_test_resources)
        target_link_libraries(${t} PRIVATE sdx_${module}_test_resources)
      endif()
      target_link_libraries(${t} PRIVATE sdx_all benchmark::benchmark benchmark::benchmark_main)
      # Benchmarks are measured by hand; ctest only checks that each one runs.
      add_test(NAME ${t}_runs COMMAND ${t} --benchmark_min_time=0.01)
      set_tests_properties(${t}_runs PROPERTIES LABELS "bench;${module}")
    endforeach()
  endif()
endfunction()

# Every libFuzzer target of tests/fuzz (the fuzz tree). test.sh runs each one for a short
# fixed time on its seed corpus.
function(sdx_fuzz_targets)
  set(dir ${SDX_ROOT}/tests/fuzz)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(targets)
  set(support)
  foreach(f ${all})
    get_filename_component(n ${f} NAME)
    if(n MATCHES "^fuzz_")
      list(APPEND targets ${f})
    else()
      list(APPEND support ${f})
    endif()
  endforeach()
  if(support)
    add_library(sdx_fuzz_support STATIC ${support})
    target_link_libraries(sdx_fuzz_support PUBLIC sdx_all)
    target_include_directories(sdx_fuzz_support PUBLIC ${SDX_ROOT} ${SDX_ROOT}/tests)
  endif()
  foreach(f ${targets})
    get_filename_component(t ${f} NAME_WE)
    add_executable(${t} ${f})
    target_include_directories(${t} PRIVATE ${SDX_ROOT}/tests)
    if(support)
      target_link_libraries(${t} PRIVATE sdx_fuzz_support)
    endif()
    target_link_libraries(${t} PRIVATE sdx_all)
    target_link_options(${t} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
