# Shared helpers for the project's targets.

# dravolin_add_test(NAME <target> LABELS <label...> SOURCES <files...> LIBS <libs...> [TIMEOUT <s>]
#                   [ENVIRONMENT <VAR=value...>])
# One GoogleTest executable whose tests are registered individually with CTest under the given labels.
include(GoogleTest)
find_package(GTest REQUIRED)

function(dravolin_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(environment "DRAVOLIN_TEST_BUILD_DIR=${CMAKE_BINARY_DIR}" ${T_ENVIRONMENT})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "${environment}")
endfunction()

# Precompiled headers for the Qt-based libraries; they pay on slow machines.
function(dravolin_qt_pch target)
  if(DRAVOLIN_USE_PCH)
    target_precompile_headers(${target} PRIVATE
      <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QJsonObject>
      <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QDateTime> <QtCore/QDir>
      <QtCore/QFile> <QtCore/QTimer> <QtCore/QPointer> <vector> <string> <memory> <functional>)
  endif()
endfunction()
