/*
 * Sets the application-wide look in one call: the Fusion style, a dark palette built from fixed
 * colours (the window colour comes from SystemColor), the 13-point system font and the window icon
 * from the resources.
 */
#include "ui/main/Appearance.h"

#include "ui/kit/Fonts.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QStyleFactory>

namespace ui {

void applyAppearance() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette palette;
  const QColor base(28, 28, 30);
  const QColor text(235, 235, 245);
  // Only the window background follows SystemColor; every other role below uses a fixed colour.
  palette.setColor(QPalette::Window, SystemColor::windowBackground());
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, QColor(44, 44, 46));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, QColor(44, 44, 46));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, QColor(44, 44, 46));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(235, 235, 245, 90));
  palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, QColor(10, 132, 255));
  // The bevel shades of a dark scheme. The style etches disabled text with the light shade, so a
  // disabled entry gets none at all: otherwise it would read brighter than an enabled one.
  palette.setColor(QPalette::Light, QColor(72, 72, 74));
  palette.setColor(QPalette::Midlight, QColor(58, 58, 60));
  palette.setColor(QPalette::Mid, QColor(36, 36, 38));
  palette.setColor(QPalette::Dark, QColor(18, 18, 20));
  palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
  // These Disabled-group entries must come after the calls above: setColor without a group writes
  // every colour group, so a later all-group call would overwrite them.
  palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
  // Disabled text uses alpha 77 of 255 (about 0.3), dimmer than the placeholder text's 90.
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(235, 235, 245, 77));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(235, 235, 245, 77));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(235, 235, 245, 77));
  QApplication::setPalette(palette);
  QApplication::setFont(kit::systemFont(13));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/dravolin.svg")));
}

}  // namespace ui
