# Adds every immediate sub-folder of the current folder that has a
# CMakeLists.txt, so a new component needs no edit of its parent.
function(zel_add_children)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zel_test(<name> SOURCES ... [LIBS ...] [LABEL <label>] [QT] [TSAN] [TIMEOUT <s>]
#          [ENV A=b ...] [DEFINES X=y ...] [DEPENDS target ...])
# One test executable run by CTest headless. GoogleTest by default; with QT
# the sources bring their own QTEST main. Every test runs with its own
# temporary registry, data and config folders (see tests/support).
# TSAN marks a test that also runs in the ThreadSanitizer build (make test
# builds and runs only those there, labelled "tsan").
if(ZEL_TSAN AND NOT TARGET zel_tsan_tests)
  add_custom_target(zel_tsan_tests)
endif()

function(zel_test name)
  # SHARDS n: the test runs as n ctest tests, each with its share of the
  # cases (googletest's sharding), so that ctest -j runs them side by side.
  cmake_parse_arguments(T "QT;TSAN" "LABEL;TIMEOUT;SHARDS" "SOURCES;LIBS;ENV;DEFINES;DEPENDS" ${ARGN})
  if(ZEL_TSAN AND NOT T_TSAN)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(ZEL_TSAN)
    add_dependencies(zel_tsan_tests ${name})
    set(T_LABEL tsan)
  endif()
  if(T_QT)
    target_link_libraries(${name} PRIVATE zel_test_support Qt6::Test ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE zel_test_support zel_gtest_main GTest::gtest GTest::gmock ${T_LIBS})
  endif()
  if(T_DEFINES)
    target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(NOT T_LABEL)
    set(T_LABEL misc)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp;ZEL_TEST_PYTHON=${ZEL_PYTHON};ZEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZEL_BINARY_DIR=${CMAKE_BINARY_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1;${T_ENV}")
  if(T_SHARDS AND T_SHARDS GREATER 1 AND NOT T_QT)
    math(EXPR last "${T_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}_${shard} COMMAND ${name})
      set_tests_properties(${name}_${shard} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS ${T_LABEL}
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${env}")
endfunction()
