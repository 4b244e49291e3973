// GoogleTest entry point for the hidden web page's tests: the web engine's set-up comes before the
// application object.
#include "platform/Log.h"
#include "sources/web/AkiraboxRedirectResolver.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  sources::AkiraboxRedirectResolver::prepareApplication();
  QGuiApplication app(argc, argv);
  platform::Log::applyEnvironment();
  return RUN_ALL_TESTS();
}
