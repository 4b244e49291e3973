/*
 * Decides what a card's action row offers for each record status, places those buttons and the
 * menu circle, finds what a point hits, and carries out the chosen action through the view model
 * or the clipboard. statusButtons feeds both layoutActionBar and the painter, so button i and
 * rectangle i always describe the same button. actionAt does not keep a layout. It recomputes one
 * from the bar and status it is given, so hits agree with what was drawn only when the painter
 * used the same bar and status.
 */
#include "ui/main/card/CardActions.h"

#include "manager/DownloadManagerViewModel.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Icons.h"
#include "ui/main/card/CardLayout.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace ui::card {
namespace {

using Status = model::DownloadItem::Status;

// Every text of the row and of the menu is looked up in one translation context. The comment
// separates equal words, such as the "Open" button from other uses of "Open".
QString translated(const char* text, const char* comment = nullptr) {
  return QCoreApplication::translate("ModernActionsView", text, comment);
}

// Insets, gaps and paddings of the row, in points. layoutActionBar sums them into each button's
// width and height, and the painter repeats 6 and 4 when it places a button's symbol and title.
constexpr qreal kBarInsetX = 10;
constexpr qreal kBarInsetY = 6;
constexpr qreal kButtonSpacing = 4;
constexpr qreal kButtonPaddingX = 6;
constexpr qreal kButtonPaddingY = 3;
constexpr qreal kButtonContentSpacing = 4;

}  // namespace

// The order of the list is the layout's order. The painter reads hover values for indexes 0 and 1
// only.
QList<ActionButton> statusButtons(Status status) {
  const ActionButton pause{translated("Pause", "Pause download button"), QStringLiteral("pause.fill"),
                           SystemColor::orange(), CardAction::pause};
  const ActionButton stop{translated("Stop", "Stop download button"), QStringLiteral("stop.fill"), SystemColor::red(),
                          CardAction::stop};
  const ActionButton resume{translated("Resume", "Resume download button"), QStringLiteral("play.fill"),
                            SystemColor::green(), CardAction::resume};
  // Each status yields either two buttons or none. Stopped and cancelled records show only the
  // menu circle.
  switch (status) {
    case Status::downloading:
    case Status::waiting:
      return {pause, stop};
    case Status::paused:
      return {resume, {translated("Restart", "Restart download button"), QStringLiteral("arrow.clockwise"),
                       SystemColor::orange(), CardAction::restart}};
    case Status::completed:
      return {{translated("Open", "Open file button"), QStringLiteral("folder"), SystemColor::blue(), CardAction::open},
              {translated("Show in Folder", "Show in folder button"), QStringLiteral("folder.fill"),
               SystemColor::purple(), CardAction::showInFolder}};
    // A failed record offers resume and a restart under the label Retry.
    case Status::failed:
      // "Retry" is a fixed text.
      return {resume, {QStringLiteral("Retry"), QStringLiteral("arrow.clockwise"), SystemColor::orange(),
                       CardAction::restart}};
    case Status::stopped:
    case Status::cancelled:
      return {};
  }
  // Reached only for a value outside the listed statuses, such as one made by a cast. It yields no
  // buttons.
  return {};
}

// Lines are added top to bottom. For example, a completed record gets Open File, Open With...,
// Show in Folder, a separator, Restart Download, a separator, Copy URL, Copy Filename, a separator
// and Delete: ten lines. Delete is always last and marked destructive.
QList<MenuEntry> moreMenuItems(Status status) {
  MenuEntry separator;
  separator.isSeparator = true;
  QList<MenuEntry> entries;
  if (status == Status::completed) {
    entries << MenuEntry{false, translated("Open File"), QStringLiteral("folder"), CardAction::open}
            << MenuEntry{false, translated("Open With..."), QStringLiteral("square.and.arrow.up"), CardAction::openWith}
            << MenuEntry{false, translated("Show in Folder"), QStringLiteral("folder.fill"), CardAction::showInFolder}
            << separator;
  }
  // Waiting, paused, failed and completed records are offered a restart too. Only a downloading
  // one is not.
  if (status != Status::downloading) {
    entries << MenuEntry{false, translated("Restart Download"), QStringLiteral("arrow.clockwise"), CardAction::restart}
            << separator;
  }
  entries << MenuEntry{false, translated("Copy URL"), QStringLiteral("doc.on.doc"), CardAction::copyURL}
          << MenuEntry{false, translated("Copy Filename"), QStringLiteral("doc.on.doc"), CardAction::copyFileName}
          << separator
          << MenuEntry{false, translated("Delete"), QStringLiteral("trash"), CardAction::remove, true};
  return entries;
}

// Clearing first drops every format the clipboard held, so afterwards it holds the plain text
// alone.
void copyToPasteboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

// A null item does nothing. Pause, stop, resume, restart and delete hand the view model the shared
// pointer. Open, open-with and show-in-folder pass the record itself. The copies read the link or
// name as it is at the moment of the call.
void performCardAction(manager::DownloadManagerViewModel& vm, const model::DownloadItemPtr& item, CardAction action) {
  if (!item) return;
  switch (action) {
    case CardAction::pause: vm.pauseDownload(item); return;
    case CardAction::stop: vm.stopDownload(item); return;
    case CardAction::resume: vm.resumeDownload(item); return;
    case CardAction::restart: vm.restartDownload(item); return;
    case CardAction::open: vm.openDownloadedFile(*item); return;
    case CardAction::openWith: vm.openWith(*item); return;
    case CardAction::showInFolder: vm.openFolder(*item); return;
    case CardAction::copyURL: copyToPasteboard(item->url()); return;
    case CardAction::copyFileName: copyToPasteboard(item->fileName()); return;
    case CardAction::remove: vm.deleteDownload(item); return;
  }
}

// The hover amount is clamped to [0, 1]. For example, hover 0.5 gives a fill at 0.1 opacity, an
// outline at 0.6 and a scale of 1.025. At hover 0 the fill is fully transparent, and the painter
// then skips filling.
ActionButtonLook actionButtonLook(const QColor& color, double hover) {
  const double h = std::clamp(hover, 0.0, 1.0);
  return {withOpacity(color, 0.2 * h), withOpacity(color, 0.4 + 0.4 * h), 1.0 + 0.05 * h};
}

// Buttons run left to right from the inner left edge, each vertically centred on the row. The menu
// square sits against the inner right edge.
ActionBarGeometry layoutActionBar(const QRectF& bar, Status status) {
  const CardFonts& f = CardFonts::get();
  const QRectF inner = bar.adjusted(kBarInsetX, kBarInsetY, -kBarInsetX, -kBarInsetY);
  const qreal midY = inner.center().y();
  ActionBarGeometry g;
  const QFontMetricsF metrics(f.actionButton);
  const qreal symbol = kit::symbolSide(9);
  // Every button shares one height: the taller of the text line and the symbol, rounded up, plus 3
  // above and below.
  const qreal height = std::ceil(std::max<qreal>(metrics.height(), symbol)) + 2 * kButtonPaddingY;
  qreal x = inner.left();
  for (const ActionButton& button : statusButtons(status)) {
    // The width is padding, symbol, gap, title and padding, rounded up to a whole point. For
    // example, a symbol of 11 and a title of 30 give ceil(6 + 11 + 4 + 30 + 6) = 57.
    const qreal width = std::ceil(kButtonPaddingX + symbol + kButtonContentSpacing +
                                  metrics.horizontalAdvance(button.title) + kButtonPaddingX);
    g.buttons.append(QRectF(x, midY - height / 2, width, height));
    x += width + kButtonSpacing;
  }
  // The 24-point square is centred on the row's middle line. Its right side is the inner right
  // edge, 10 in from the bar.
  g.menu = QRectF(inner.right() - kMenuSide, midY - kMenuSide / 2, kMenuSide, kMenuSide);
  return g;
}

// Buttons are tested first, in order. The menu counts as hit within a circle of radius 12 about
// its centre, so the square's corners miss. When nothing is hit, the result is kind none with
// index -1.
ActionHit actionAt(const QRectF& bar, Status status, QPointF pos) {
  const ActionBarGeometry g = layoutActionBar(bar, status);
  for (int i = 0; i < g.buttons.size(); ++i) {
    if (g.buttons[i].contains(pos)) return {ActionHit::Kind::button, i};
  }
  const QPointF fromMenu = pos - g.menu.center();
  if (std::hypot(fromMenu.x(), fromMenu.y()) <= kMenuSide / 2) return {ActionHit::Kind::menu, -1};
  return {};
}

}  // namespace ui::card
