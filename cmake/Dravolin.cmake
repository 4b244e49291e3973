# Shared helpers for the project's targets.

# dravolin_add_test(NAME <target> LABELS <label...> SOURCES <files...> LIBS <libs...> [TIMEOUT <s>]
#                   [ENVIRONMENT <VAR=value...>] [ENVIRONMENT_MODIFICATION <VAR=op:value...>])
# One GoogleTest executable whose tests are registered individually with CTest under the given labels.
# ENVIRONMENT_MODIFICATION changes variables of the caller's environment (CTest's operations, e.g.
# string_append) instead of replacing them.
include(GoogleTest)
find_package(GTest REQUIRED)

function(dravolin_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS;ENVIRONMENT;ENVIRONMENT_MODIFICATION" ${ARGN})
  # A bound for a test that hangs, never a measure: on a busy machine the tests that start programs,
  # X servers or the web engine take several times their usual time.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  # Tests never reach the session bus of the user running them; those that need a bus start their own.
  set(environment "DRAVOLIN_TEST_BUILD_DIR=${CMAKE_BINARY_DIR}"
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/dravolin-tests-have-no-session-bus" ${T_ENVIRONMENT})
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  # Test discovery flattens list values, so the environment (a list) is set by a script of its own,
  # read by CTest after the discovered tests.
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake")
  file(WRITE "${script}"
    "foreach(test IN LISTS ${T_NAME}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${environment}\"\n"
    "    ENVIRONMENT_MODIFICATION \"${T_ENVIRONMENT_MODIFICATION}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# Precompiled headers for the Qt-based libraries; they pay on slow machines.
set(DRAVOLIN_QT_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QJsonObject>
  <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QDateTime> <QtCore/QDir>
  <QtCore/QFile> <QtCore/QTimer> <QtCore/QPointer> <vector> <string> <memory> <functional>)

function(dravolin_qt_pch target)
  if(DRAVOLIN_USE_PCH)
    target_precompile_headers(${target} PRIVATE ${DRAVOLIN_QT_PCH_HEADERS})
  endif()
endfunction()

# The same for the Widgets library and the programs built on it.
function(dravolin_ui_pch target)
  if(DRAVOLIN_USE_PCH)
    target_precompile_headers(${target} PRIVATE ${DRAVOLIN_QT_PCH_HEADERS}
      <QtGui/QColor> <QtGui/QFont> <QtGui/QPainter> <QtGui/QPainterPath> <QtGui/QPaintEvent>
      <QtWidgets/QApplication> <QtWidgets/QLayout> <QtWidgets/QWidget>)
  endif()
endfunction()
