// dravolin-webpage: the hidden web page that follows a file host's wrapper pages, in a process of
// its own, so that the program itself never loads the web engine. Driven by JSON lines on stdin
// (see WebPageHelper.h); answers on stdout. Ends when its input ends or on a termination signal.
#include "platform/InputLines.h"
#include "platform/Log.h"
#include "platform/Signals.h"
#include "sources/web/AkiraboxRedirectResolver.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr qsizetype kMaxLineBytes = 64 * 1024;

void write(const QJsonObject& answer) {
  const QByteArray line = QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  platform::Signals::ignoreSigpipe();
  sources::AkiraboxRedirectResolver::prepareApplication();
  QGuiApplication application(argc, argv);
  // The program's name: the page's profile stays where the program keeps it.
  QCoreApplication::setApplicationName(QStringLiteral("Dravolin"));
  platform::Log::setEnabled(false);
  platform::Log::applyEnvironment();
  platform::Signals::installQuitHandler([](int) { QCoreApplication::quit(); });

  auto resolver = std::make_unique<sources::AkiraboxRedirectResolver>();
  QHash<qint64, sources::Request> underWay;

  auto handle = [&](const QByteArray& line) {
    const QJsonObject request = QJsonDocument::fromJson(line).object();
    const qint64 id = request.value("id").toInteger(-1);
    if (id < 0) return;
    if (request.value("abort").toBool()) {
      underWay.take(id).abort();
      return;
    }
    const QUrl url(request.value("url").toString(), QUrl::StrictMode);
    underWay.insert(id, resolver->resolve(url, [id, &underWay](const sources::Result<QUrl>& result) {
      underWay.remove(id);
      if (result.ok()) {
        write({{"id", id}, {"url", result.value().toString(QUrl::FullyEncoded)}});
        return;
      }
      const sources::SourceError& error = result.error();
      write({{"id", id},
             {"error", QJsonObject{{"domain", error.domain}, {"code", error.code}, {"description", error.description}}}});
    }));
  };

  const platform::InputLines input(STDIN_FILENO, kMaxLineBytes, handle, [] { QCoreApplication::quit(); });

  const int status = QCoreApplication::exec();
  for (const sources::Request& request : std::as_const(underWay)) request.abort();
  resolver.reset();  // its pages and profile go before the application object
  return status;
}
