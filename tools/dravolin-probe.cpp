// dravolin-probe: resolves one link the way the add flow does and prints what it found, for people
// and tests.
//
//   dravolin-probe URL
//
// Prints "url:", "name:", "size:", "type:" and "step:" lines (the strategy that answered) and exits
// 0; a link that cannot be resolved prints the error on stderr and exits 1. DRAVOLIN_LOG=1 prints
// the diagnostic lines. A file host's wrapper page is followed in a hidden web page.
#include "model/DownloadItem.h"
#include "platform/Log.h"
#include "sources/FileTypeDetection.h"
#include "sources/LinkResolver.h"
#include "sources/web/AkiraboxRedirectResolver.h"

#include <QGuiApplication>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void usage(FILE* out) {
  std::fputs("usage: dravolin-probe URL\n"
             "Resolves URL (fast analysis, project mirror, wrapper page, generic requests) and prints\n"
             "the final URL, file name, size, file type and the step that answered.\n"
             "DRAVOLIN_LOG=1 prints the diagnostic lines.\n",
             out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    usage(argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  // No window is ever shown; a display is not needed.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  sources::AkiraboxRedirectResolver::prepareApplication();
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Dravolin"));
  platform::Log::applyEnvironment();

  const QUrl url = QUrl::fromUserInput(QString::fromLocal8Bit(argv[1]));
  sources::WrapperPageResolver::install(&sources::AkiraboxRedirectResolver::shared());
  const sources::LinkResolver resolver;
  int status = 1;
  resolver.resolve(url, [&status](const sources::Result<sources::ResolvedLink>& result) {
    if (!result.ok()) {
      const sources::SourceError& error = result.error();
      std::fprintf(stderr, "error: %s (%s %d)\n", qPrintable(error.description), qPrintable(error.domain), error.code);
      QCoreApplication::exit(1);
      return;
    }
    const sources::ResolvedLink& link = result.value();
    const QString name = link.fileName.value_or(QString());
    const auto type = sources::detectFileType(name.isEmpty() ? link.url.toString() : name);
    std::printf("url: %s\n", link.url.toString(QUrl::FullyEncoded).toUtf8().constData());
    std::printf("name: %s\n", name.toUtf8().constData());
    std::printf("size: %s\n", link.size ? QByteArray::number(*link.size).constData() : "unknown");
    std::printf("type: %s\n", qPrintable(model::DownloadItem::fileTypeText(type)));
    std::printf("step: %s\n", qPrintable(sources::LinkResolver::stepName(link.step)));
    std::fflush(stdout);
    status = 0;
    QCoreApplication::exit(0);
  });
  QGuiApplication::exec();
  return status;
}
