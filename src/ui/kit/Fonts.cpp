#include "ui/kit/Fonts.h"

#include <QFontDatabase>
#include <QThreadPool>
#include <QStringList>

namespace ui::kit {

QString systemFamily() {
  static const QString family = [] {
    const QStringList installed = QFontDatabase::families();
    for (const char* name : {"Inter", "Cantarell", "DejaVu Sans"}) {
      if (installed.contains(QLatin1String(name))) return QString::fromLatin1(name);
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return family;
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
