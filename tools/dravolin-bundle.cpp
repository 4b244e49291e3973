// dravolin-bundle PATH: reads a browser's ".download" entry as both Downloads-folder monitors
// would and prints one JSON line:
//   {"ok":true,"excluded":B,"folderMonitor":F,"bundleMonitor":D}      exit 0
//   {"ok":false,"error":TEXT}                                          exit 1
// F and D are the two monitors' readings (null when the list names no URL for that monitor);
// "excluded" says whether the name's inner extension keeps both monitors away from the entry.
#include "browser/DownloadBundleEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

#include <cstdio>

namespace {

// One JSON value as compact text.
QByteArray json(const QJsonValue& value) {
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

// An object whose members keep the order given (QJsonObject would sort them).
QByteArray object(std::initializer_list<std::pair<const char*, QByteArray>> members) {
  QByteArray out = "{";
  for (const auto& [key, value] : members) {
    if (out.size() > 1) out += ',';
    out += json(QString::fromLatin1(key)) + ':' + value;
  }
  return out + '}';
}

int answer(const QByteArray& line, int code) {
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  std::fputc('\n', stdout);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: dravolin-bundle PATH\n", stderr);
    return 2;
  }
  const auto check = browser::checkDownloadBundle(QString::fromLocal8Bit(argv[1]));
  if (!check.entry) return answer(object({{"ok", "false"}, {"error", json(check.error)}}), 1);

  const browser::DownloadBundleEntry& entry = *check.entry;
  QByteArray folder = "null";
  if (const auto f = entry.folderMonitorReading()) {
    folder = object({{"url", json(f->url)},
                     {"fileName", json(f->fileName)},
                     {"fileSize", json(QJsonValue(f->fileSize))},
                     {"contentType", json(f->contentType)},
                     {"originalFileName", json(f->originalFileName)}});
  }
  QByteArray bundle = "null";
  if (const auto d = entry.bundleMonitorReading()) {
    bundle = object({{"url", json(d->url)},
                     {"fileName", json(d->fileName)},
                     {"fileSize", json(QJsonValue(d->fileSize))},
                     {"identifier", json(d->identifier)},
                     {"dateAdded", json(QJsonValue(static_cast<double>(d->dateAdded.toMSecsSinceEpoch()) / 1000.0))}});
  }
  return answer(object({{"ok", "true"},
                        {"excluded", browser::isExcludedBundleName(entry.name) ? "true" : "false"},
                        {"folderMonitor", folder},
                        {"bundleMonitor", bundle}}),
                0);
}
