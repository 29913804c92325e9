# zd_add_test(NAME name SOURCES ... LIBS ... [WIDGETS] [TIMEOUT s]): the one test executable of a
# source folder, holding its QtTest classes (see tests/common/TestMain.h), registered with ctest.
function(zd_add_test)
  cmake_parse_arguments(T "WIDGETS" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_WIDGETS)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zd_test_main_widgets Qt6::Test)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zd_test_main Qt6::Test)
  endif()
  set_target_properties(${T_NAME} PROPERTIES ZD_TEST ON)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
