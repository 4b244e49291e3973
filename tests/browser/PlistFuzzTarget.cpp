// One fuzz input through everything that reads a property list: the reader, both bundle
// readings, the exclusion rule, and a walk over the whole value (as logging the list would do).
// Its entry point is libFuzzer's, so the same target also runs under a coverage-guided fuzzer.
#include "browser/DownloadBundle.h"
#include "platform/PropertyList.h"

#include <QVariantList>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Visits every value once per place it appears; returns how many there were.
int walk(const QVariant& value, int depth) {
  check(depth <= platform::PropertyList::kMaxDepth + 1);
  int count = 1;
  if (value.typeId() == QMetaType::QVariantMap) {
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
      (void)browser::isExcludedBundleName(it.key());
      count += walk(it.value(), depth + 1);
    }
  } else if (value.typeId() == QMetaType::QVariantList) {
    for (const QVariant& element : value.toList()) count += walk(element, depth + 1);
  } else if (value.typeId() == QMetaType::QString) {
    (void)browser::innerExtension(value.toString());
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto read = platform::PropertyList::parse(
      QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  check(read.ok() == read.value.isValid());
  check(read.ok() || !read.error.isEmpty());
  if (!read.ok()) return 0;
  check(walk(read.value, 0) <= platform::PropertyList::kMaxObjects);
  if (read.value.typeId() == QMetaType::QVariantMap) {
    const QVariantMap dict = read.value.toMap();
    if (const auto info = browser::extractDownloadInfo(dict, QStringLiteral("fuzz.bin"))) {
      check(!info->url.isEmpty() && !info->fileName.isEmpty() && !info->fileName.contains(QLatin1Char('/')));
    }
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    if (const auto info = browser::parseInfoPlist(dict, QStringLiteral("/tmp/fuzz.bin.download"), now)) {
      check(!info->url.isEmpty() && !info->fileName.isEmpty() && !info->fileName.contains(QLatin1Char('/')));
    }
  }
  return 0;
}
