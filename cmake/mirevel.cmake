# Helpers that keep every folder's CMakeLists short: a folder is one static library of its
# *.cpp files, and one test binary of its *_test.cpp files registered with CTest as a whole
# (a test binary may start a test server once for all its cases).

# mirevel_library(<name> [STD <standard>] [DEPS <targets...>] [EXCLUDE <files...>]): a static
# library of the folder's *.cpp files, leaving out its tests, fuzz targets and benchmarks, and
# the EXCLUDE files (which the folder builds another way).
function(mirevel_library name)
  cmake_parse_arguments(ARG "" "STD" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "(_test|_fuzz|_bench)\\.cpp$")
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${ARG_DEPS})
  if(ARG_STD AND srcs)
    set_target_properties(${name} PROPERTIES CXX_STANDARD ${ARG_STD})
  endif()
endfunction()

function(mirevel_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  if(NOT MIREVEL_TESTS)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900
    ENVIRONMENT "MIREVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};MIREVEL_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# A libFuzzer target of one folder's readers. libFuzzer needs clang while the main build may use
# GCC, so the target is compiled by clang++ in a step of its own from the same sources; the
# folder registers the bounded CTest run it wants. Nothing happens without tests or without
# clang; the caller checks `if(TARGET <name>_build)`.
#   mirevel_fuzzer(<name> SOURCES <files...> [CFLAGS <flags...>] [LIBS <link flags...>])
# The binary is ${CMAKE_CURRENT_BINARY_DIR}/<name>er (models_fuzz -> models_fuzzer).
function(mirevel_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;CFLAGS;LIBS" ${ARGN})
  if(NOT MIREVEL_TESTS)
    return()
  endif()
  find_program(MIREVEL_CLANGXX NAMES clang++-14 clang++)
  if(NOT MIREVEL_CLANGXX)
    return()
  endif()
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp ${PROJECT_SOURCE_DIR}/common/*.hpp)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${name}er)
  set(werror "")
  if(CMAKE_COMPILE_WARNING_AS_ERROR)
    set(werror -Werror)
  endif()
  add_custom_command(OUTPUT ${bin}
    COMMAND ${MIREVEL_CLANGXX} -std=c++2b -g -O1 -Wall -Wextra ${werror}
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      -I${PROJECT_SOURCE_DIR} ${ARG_CFLAGS} ${ARG_SOURCES} -o ${bin} ${ARG_LIBS}
    DEPENDS ${ARG_SOURCES} ${hdrs}
    COMMENT "Building ${name} with ${MIREVEL_CLANGXX}"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name}_build ALL DEPENDS ${bin})
endfunction()
