/*
 * Turns the update manager's signals into at most one window at a time over the main window. The
 * window's kind, update info and error live in `shown_`, `info_` and `error_`; `present` and
 * `close` change them and then sync the overlay host, which reads `shown_` through `isShown` and
 * builds the card with `makeWindow`. `watching_` records whether the user still waits on the
 * running check, and decides which outcomes get a window. The card's buttons come back through
 * `answer`, which closes the window before acting.
 */
#include "ui/main/UpdateWindows.h"

#include "platform/Log.h"
#include "ui/kit/MessageCard.h"
#include "ui/kit/OverlayHost.h"

#include <QCoreApplication>
#include <QIcon>
#include <QRegularExpression>

namespace ui {
namespace {

// Strings are looked up under the "UpdateWindows" translation context.
QString text(const char* english) { return QCoreApplication::translate("UpdateWindows", english); }

}  // namespace

// The order of steps matters: items are marked before the block pattern (which also matches `li`)
// turns them into spaces, and entities are decoded only after the tags are gone, so an encoded "<"
// is not stripped as markup.
QString releaseNotesText(const QString& notes, int limit) {
  static const QRegularExpression item(QStringLiteral("<li\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression block(QStringLiteral("</?(p|br|div|ul|ol|li|h[1-6])\\b[^>]*>"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
  static const QRegularExpression space(QStringLiteral("\\s+"));
  QString plain = notes;
  plain.replace(item, QStringLiteral(" \u2022 "));  // a list's items stay apart
  plain.replace(block, QStringLiteral(" "));
  plain.remove(tags);
  // "&amp;" is decoded last, so "&amp;lt;" ends as the literal text "&lt;" rather than "<".
  plain.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
      .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
      .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
      .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
      .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
      .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  plain = plain.replace(space, QStringLiteral(" ")).trimmed();
  // With the default limit of 480, a 500-character text keeps its first 479 characters, trimmed,
  // plus the ellipsis, so the result is at most 480 characters.
  if (plain.size() > limit) plain = plain.left(limit - 1).trimmed() + QChar(0x2026);
  return plain;
}

UpdateWindowContent updateWindowContent(UpdateWindowKind kind, const app::UpdateInfo* info, const QString& version,
                                        const QString& error) {
  UpdateWindowContent c;
  switch (kind) {
    case UpdateWindowKind::checking:
      c.title = app::UpdateManager::statusText(app::UpdateStatus{app::UpdateStatus::Kind::checking, {}, {}});
      c.message = text("Looking for a newer version of Dravolin.");
      c.buttons = {text("Cancel")};
      break;
    case UpdateWindowKind::upToDate:
      c.title = app::UpdateManager::statusText(app::UpdateStatus{app::UpdateStatus::Kind::notAvailable, {}, {}});
      c.message = text("Dravolin %1 is the newest version available.").arg(version);
      c.buttons = {text("OK")};
      break;
    case UpdateWindowKind::found:
      // A missing `info` leaves the title, the offered version and the notes empty.
      c.title = info ? info->title : QString();
      c.message = text("Version %1 is available. You have version %2.").arg(info ? info->version : QString(), version);
      c.detail = info ? releaseNotesText(info->releaseNotes) : QString();
      c.buttons = {text("Update Now"), text("Later")};
      break;
    case UpdateWindowKind::failed:
      c.title = text("Update check failed");
      c.message = error;
      c.buttons = {text("OK")};
      break;
  }
  return c;
}

// The overlay only follows `shown_`, so each change to it must be followed by `overlays_.sync()`.
UpdateWindows::UpdateWindows(app::UpdateManager& updates, kit::OverlayHost& overlays, int z, QObject* parent)
    : QObject(parent), updates_(updates), overlays_(overlays) {
  kit::Overlay window;
  window.name = QStringLiteral("updateWindow");
  window.z = z;
  window.isShown = [this] { return shown_.has_value(); };
  window.makeContent = [this] { return makeWindow(); };
  window.backdrop = {QColor(0, 0, 0, 77)};
  window.enter = kit::OverlayTransition::scaleAndFade(0.95, kit::Timing::easeOut(0.2));
  overlays_.add(window);
  connect(&updates_, &app::UpdateManager::changed, this, &UpdateWindows::followState);
  connect(&updates_, &app::UpdateManager::checkEnded, this, &UpdateWindows::checkEnded);
}

void UpdateWindows::followState() {
  // The user's check has begun: it is watched until it ends or the user lets it go.
  if (!updates_.isCheckingForUpdates() || watching_) return;
  watching_ = true;
  present(UpdateWindowKind::checking);
}

void UpdateWindows::checkEnded(const app::UpdateCheckOutcome& outcome) {
  // Read before `watching_` is cleared, which happens for every ended check, watched or not.
  const bool watched = outcome.userInitiated && watching_;
  watching_ = false;
  using Kind = app::UpdateCheckOutcome::Kind;
  // A found update is shown whether or not anyone was watching.
  if (outcome.kind == Kind::found && updates_.updateInfo()) {
    present(UpdateWindowKind::found, updates_.updateInfo());
    return;
  }
  if (!watched) {
    // Nothing to say about a check nobody waits for; a window of an earlier answer stays.
    if (shown_ == UpdateWindowKind::checking) close();
    return;
  }
  if (outcome.kind == Kind::upToDate) {
    present(UpdateWindowKind::upToDate);
  } else {
    present(UpdateWindowKind::failed, {}, outcome.message);
  }
}

void UpdateWindows::present(UpdateWindowKind kind, const std::optional<app::UpdateInfo>& info, const QString& error) {
  // The host is synced once with no window and then again with the new kind.
  close();  // a window on screen gives way to the next one
  shown_ = kind;
  info_ = info;
  error_ = error;
  overlays_.sync();
}

void UpdateWindows::close() {
  if (!shown_) return;
  shown_.reset();
  overlays_.sync();
}

void UpdateWindows::answer(int button) {
  if (!shown_) return;
  // Copied first because `close` resets `shown_`.
  const UpdateWindowKind kind = *shown_;
  close();
  if (kind == UpdateWindowKind::checking) {
    // The check goes on; its answer is no longer awaited (a found update still shows).
    watching_ = false;
    platform::dlog(QStringLiteral("🔄 Update check left to run in the background"));
  } else if (kind == UpdateWindowKind::found && button == 0) {
    updates_.installUpdate();
  }
}

// The program's icon, the title, the text and the notes (plain), and the buttons from right to left,
// the first one answering Return and the last one Esc.
QWidget* UpdateWindows::makeWindow() {
  // Called only while `isShown` is true, so `shown_` holds a value here.
  const UpdateWindowContent c =
      updateWindowContent(*shown_, info_ ? &*info_ : nullptr, app::UpdateManager::currentVersion(), error_);
  kit::Message message = kit::Message::make({}, {}, c.title, c.message, c.detail, 420);
  message.icon = QIcon(QStringLiteral(":/icons/dravolin.svg"));
  message.stackedButtons = false;
  auto* card = new kit::MessageCard(message);
  card->setObjectName(QStringLiteral("updateWindowCard"));
  const int count = static_cast<int>(c.buttons.size());
  // Walks the buttons from last to first. For "Update Now, Later", "Later" is added first and
  // becomes Esc's button, then "Update Now" is added as primary and Return's. A one-button
  // window's only button is both default and cancel.
  for (int i = count - 1; i >= 0; --i) {
    auto* button = card->addButton(c.buttons[i], i == 0 ? kit::Button::Role::primary : kit::Button::Role::secondary,
                                   [this, i] { answer(i); });
    if (i == 0) button->setDefault(true);
    if (i == count - 1) button->setCancel(true);
  }
  return card;
}

}  // namespace ui
