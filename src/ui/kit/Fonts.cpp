#include "ui/kit/Fonts.h"

#include <QFontDatabase>
#include <QThreadPool>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <future>

namespace ui::kit {

namespace {
// The reading of the font configuration started ahead, if any. Two first readers at once would
// each read all of it: the font database waits for this one.
std::shared_future<void>& configurationRead() {
  static std::shared_future<void> read;
  return read;
}
void waitForConfiguration() {
  if (configurationRead().valid()) configurationRead().wait();
}
}  // namespace

QString systemFamily() {
  static const QString family = [] {
    waitForConfiguration();
    const QStringList installed = QFontDatabase::families();
    for (const char* name : {"Inter", "Cantarell", "DejaVu Sans"}) {
      if (installed.contains(QLatin1String(name))) return QString::fromLatin1(name);
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return family;
}

void readFontConfigurationAhead() {
  if (!configurationRead().valid()) configurationRead() = std::async(std::launch::async, [] { FcInit(); }).share();
}

void readFontsAhead() {
  QThreadPool::globalInstance()->start([] { systemFamily(); });
}

QFont systemFont(qreal pixelSize, QFont::Weight weight, FontDesign design) {
  QFont font = design == FontDesign::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                : QFont(systemFamily());
  font.setPixelSize(qMax(1, qRound(pixelSize)));
  font.setWeight(weight);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace ui::kit
