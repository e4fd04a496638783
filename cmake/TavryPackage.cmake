# tavry_own_files(OUT PATTERN): the files matching PATTERN (such as *.cpp) in the calling folder
# and in its subfolders that are not packages of their own (a subfolder with a CMakeLists.txt is
# one).
function(tavry_own_files out pattern)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  set(kept)
  foreach(file ${all})
    get_filename_component(dir ${file} DIRECTORY)
    set(own TRUE)
    while(NOT dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      if(EXISTS ${dir}/CMakeLists.txt)
        set(own FALSE)
        break()
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(own)
      list(APPEND kept ${file})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# tavry_header_check(NAME HEADERS h... [LIBS lib...] [DEFINES def...]): compiles each header alone
# (twice in one file, so a missing include guard shows too) as part of the target check_headers,
# outside the default build, with the include paths and definitions the LIBS give. Without
# optimisation or debug information, since only the compiling counts. A header under src/ is
# included as the code includes it ("crdt/doc.h"), any other by its full path.
function(tavry_header_check name)
  cmake_parse_arguments(HC "" "" "HEADERS;LIBS;DEFINES" ${ARGN})
  if(NOT TARGET check_headers)
    add_custom_target(check_headers)
  endif()
  if(NOT HC_HEADERS)
    return()
  endif()
  set(units)
  foreach(header ${HC_HEADERS})
    file(RELATIVE_PATH from_root ${PROJECT_SOURCE_DIR} ${header})
    if(from_root MATCHES "^src/")
      string(REGEX REPLACE "^src/" "" included ${from_root})
    else()
      set(included ${header})
    endif()
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/header_check/${from_root}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${included}\"\n#include \"${included}\"\n")
    list(APPEND units ${unit})
  endforeach()
  set(target tavry_${name}_headers)
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${units})
  target_link_libraries(${target} PRIVATE ${HC_LIBS} GTest::gmock GTest::gtest)
  target_compile_definitions(${target} PRIVATE ${HC_DEFINES})
  target_compile_options(${target} PRIVATE -O0 -g0)
  add_dependencies(check_headers ${target})
endfunction()

# tavry_folder_header_check(NAME FOLDER): the headers of a folder of programs (bench/, fuzz/),
# with every library its programs name in their .deps files.
function(tavry_folder_header_check name folder)
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
  file(GLOB deps_files CONFIGURE_DEPENDS ${folder}/*.deps)
  set(libs)
  foreach(deps_file ${deps_files})
    file(STRINGS ${deps_file} deps)
    list(APPEND libs ${deps})
  endforeach()
  list(REMOVE_DUPLICATES libs)
  tavry_header_check(${name} HEADERS ${headers} LIBS ${libs} ${ARGN})
endfunction()

# tavry_package(NAME [DEPS lib...] [TEST_DEPS lib...] [TEST_ENV VAR=value])
#
# Makes the static library tavry_<NAME> from every .cpp in the calling folder except *_test.cpp
# and *_test_util.cpp, and, when the folder has tests, the test program <NAME>_test registered
# with CTest one test case at a time, with the one TEST_ENV variable added to its environment. The
# library's include root is src/, so headers are included as "base/error.h".
#
# Helpers shared by tests live in *_test_util.h / *_test_util.cpp. When the folder has any, they
# make the test-support library tavry_<NAME>_test_util (an interface library when they are all
# headers), which links the package and TEST_DEPS and which the package's tests link; other
# packages' tests, benchmarks and fuzz targets name it in their TEST_DEPS or .deps. The production
# library never holds a helper, so nothing shipped can call one.
function(tavry_package name)
  cmake_parse_arguments(PKG "" "" "DEPS;TEST_DEPS;TEST_ENV" ${ARGN})
  tavry_own_files(sources *.cpp)
  set(tests ${sources})
  set(test_util ${sources})
  list(FILTER sources EXCLUDE REGEX "_test(_util)?\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  list(FILTER test_util INCLUDE REGEX "_test_util\\.cpp$")
  tavry_own_files(test_util_headers *_test_util.h)

  set(lib tavry_${name})
  if(sources)
    add_library(${lib} STATIC ${sources})
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${lib} PUBLIC ${PKG_DEPS})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${lib} INTERFACE ${PKG_DEPS})
  endif()

  set(support)
  if(test_util)
    set(support ${lib}_test_util)
    add_library(${support} STATIC ${test_util})
    target_link_libraries(${support} PUBLIC ${lib} ${PKG_TEST_DEPS} GTest::gmock GTest::gtest)
  elseif(test_util_headers)
    set(support ${lib}_test_util)
    add_library(${support} INTERFACE)
    target_link_libraries(${support} INTERFACE ${lib} ${PKG_TEST_DEPS} GTest::gmock GTest::gtest)
  endif()

  tavry_own_files(headers *.h)
  tavry_header_check(${name} HEADERS ${headers} LIBS ${lib} ${support} ${PKG_TEST_DEPS})

  if(tests)
    set(test_exe ${name}_test)
    add_executable(${test_exe} ${tests})
    target_link_libraries(${test_exe} PRIVATE ${lib} ${support} ${PKG_TEST_DEPS} GTest::gmock
                                              GTest::gtest_main)
    set(env_change)
    if(PKG_TEST_ENV)
      # gtest_discover_tests cannot carry a list inside one property value, so the extra variable
      # goes in a property of its own.
      list(LENGTH PKG_TEST_ENV count)
      if(NOT count EQUAL 1)
        message(FATAL_ERROR "tavry_package(${name}): TEST_ENV takes one VAR=value")
      endif()
      string(FIND "${PKG_TEST_ENV}" "=" eq)
      string(SUBSTRING "${PKG_TEST_ENV}" 0 ${eq} var)
      math(EXPR eq "${eq} + 1")
      string(SUBSTRING "${PKG_TEST_ENV}" ${eq} -1 value)
      set(env_change ENVIRONMENT_MODIFICATION "${var}=set:${value}")
    endif()
    gtest_discover_tests(${test_exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES ENVIRONMENT "TAVRY_SHARED=${TAVRY_SHARED_DIR}" ${env_change})
  endif()
endfunction()

# tavry_benchmark(NAME SOURCES... DEPS lib...)
function(tavry_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark)
endfunction()

# tavry_fuzz(NAME SOURCES... DEPS lib...): a libFuzzer target; its seed corpus is fuzz/corpus/NAME.
function(tavry_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# tavry_embed_frontend(TARGET DIR): compiles every file below DIR into TARGET, served through
# FrontendFiles() (tavry/config/embedded_files.h); rebuilt when a file there changes.
function(tavry_embed_frontend target dir)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${dir}/*)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/frontend_files.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DOUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding the front end")
  target_sources(${target} PRIVATE ${out})
endfunction()
