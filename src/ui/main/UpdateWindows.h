#pragma once

#include "app/UpdateManager.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace ui {

namespace kit {
class OverlayHost;
}

// What the update check says in the window.
enum class UpdateWindowKind { checking, upToDate, found, failed };

// One of those windows: its title, its text, a smaller line under it (the release notes, as plain
// text) and its buttons, the default first.
struct UpdateWindowContent {
  QString title;
  QString message;
  QString detail;
  QStringList buttons;
};

// The window of `kind`: the found update's title and version beside the running `version`, or why
// the check failed (`error`).
UpdateWindowContent updateWindowContent(UpdateWindowKind kind, const app::UpdateInfo* info, const QString& version,
                                        const QString& error);

// A release's notes as they are shown: the feed's text without its markup, its white space run
// together, cut to `limit` characters with an ellipsis.
QString releaseNotesText(const QString& notes, int limit = 480);

// The update check's windows, laid over the main window: while the user's check runs, "Checking for
// updates..." ("Cancel" takes it away; the check goes on unseen), then its outcome: up to date, the
// update found ("Update Now" opens its release page, "Later" closes), or the failure with its
// reason. A check the user did not ask for (or no longer watches) shows only an update it found.
class UpdateWindows : public QObject {
  Q_OBJECT
 public:
  UpdateWindows(app::UpdateManager& updates, kit::OverlayHost& overlays, int z, QObject* parent = nullptr);

  // The window on screen, if any.
  std::optional<UpdateWindowKind> shown() const { return shown_; }
  // Shows the window of `kind` now, in place of the one on screen: with the update found, or why
  // the check failed. The update manager's answers come here; so do the screenshot tool's.
  void present(UpdateWindowKind kind, const std::optional<app::UpdateInfo>& info = {}, const QString& error = {});
  // Presses the button of that index (0: the default); what the buttons do.
  void answer(int button);

 private:
  void followState();
  void checkEnded(const app::UpdateCheckOutcome& outcome);
  void close();
  QWidget* makeWindow();

  app::UpdateManager& updates_;
  kit::OverlayHost& overlays_;
  std::optional<UpdateWindowKind> shown_;
  std::optional<app::UpdateInfo> info_;
  QString error_;
  bool watching_ = false;  // the user waits for the check under way
};

}  // namespace ui
