#include "app/ApplicationShell.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Signals.h"

#include <QCoreApplication>

namespace app {

ApplicationShell::ApplicationShell(QObject* parent) : QObject(parent) {}

void ApplicationShell::start() {
  platform::Signals::installQuitHandler([this](int sig) {
    platform::dlog(QStringLiteral("🛑 Received signal ") + QString::number(sig) + QStringLiteral(", quitting"));
    requestQuit();
  });
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [] {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(platform::kApplicationWillTerminate));
  });
}

void ApplicationShell::requestQuit() {
  if (quitting_) return;
  quitting_ = true;
  QCoreApplication::exit(0);
}

}  // namespace app
