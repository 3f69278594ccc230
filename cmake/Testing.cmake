# tarv_gtest(NAME SOURCES a.cpp ... LIBS lib ... [ENV VAR=value ...])
# One GoogleTest executable per subsystem, registered with CTest. The machine's
# time zone is fixed so date texts are reproducible.
function(tarv_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tarv_options ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE TARV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "TZ=Asia/Shanghai;${T_ENV}" TIMEOUT 600)
endfunction()

# tarv_qtest(NAME SOURCES ... LIBS ... [XVFB]) — a Qt Test executable on the
# offscreen platform, or under xvfb-run where WebEngine wants a display.
# QTEST_FUNCTION_TIMEOUT makes a forgotten dialog fail a test instead of hanging CI.
function(tarv_qtest name)
  cmake_parse_arguments(T "XVFB" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tarv_options ${T_LIBS} Qt6::Test Threads::Threads)
  target_compile_definitions(${name} PRIVATE TARV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  set(env "TZ=Asia/Shanghai;QTEST_FUNCTION_TIMEOUT=120000;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu;${T_ENV}")
  if(T_XVFB AND XVFB_RUN)
    add_test(NAME ${name} COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 900)
endfunction()
