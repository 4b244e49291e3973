#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/AppServices.h"
#include "model/Category.h"
#include "model/DownloadItem.h"
#include "ui/kit/Animation.h"
#include "ui/kit/AnimationSwitch.h"

class QMenu;

class QAbstractItemModel;

namespace manager {
class DownloadManagerViewModel;
}

namespace ui {

namespace kit {
class OverlayHost;
}

// How many of `downloads` a sidebar row counts: every download under "all", downloading and
// paused ones under "downloading", completed ones under "completed", and by file type under
// "video", "document", "music" (audio), "program" (executables) and "torrent". Any other id
// counts none. The search text plays no part.
int downloadCount(const model::DownloadList& downloads, const QString& categoryId);

// The speed-limit menu's entries, in order, shown as they are.
const QStringList& speedLimitOptions();

// One category of the sidebar: its symbol, title and, from one download on, a count badge. The
// selected row lies on the accent colour; a row under the pointer is faintly lit.
class SidebarItem : public QAbstractButton {
  Q_OBJECT
 public:
  SidebarItem(const model::Category& category, const kit::AnimationSwitch& performance, QWidget* parent = nullptr);

  const model::Category& category() const { return category_; }
  int count() const { return count_; }
  void setCount(int count);
  bool isSelected() const { return selected_; }
  // Moves to the selected look with a spring, or at once when not `animated`.
  void setSelected(bool selected, bool animated = true);
  bool isHovered() const { return hovered_; }
  // The badge's text; empty while no badge shows.
  QString badgeText() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  model::Category category_;
  int count_ = 0;
  bool selected_ = false;
  bool hovered_ = false;
  kit::AnimatedValue selection_;
  kit::AnimatedValue hover_;
};

// The column on the left of the main window: the eight categories with their counts (choosing
// one sets the filter that the list and the toolbar share), and below them the speed-limit menu,
// the two browser-extension buttons, Settings and "About & User Analytics", which opens the About
// sheet over the window.
class SidebarView : public QWidget {
  Q_OBJECT
 public:
  // The About sheet is laid over the window by `overlays` at `aboutZ`. `records` is the list model
  // over the view model's downloads: a record's change of status moves the counts through it.
  SidebarView(manager::DownloadManagerViewModel& viewModel, const QAbstractItemModel& records,
              const app::AppServices& services, kit::OverlayHost& overlays, int aboutZ, QWidget* parent = nullptr);

  const QList<SidebarItem*>& items() const { return items_; }
  SidebarItem* item(const QString& categoryId) const;

  // The row action: the category becomes the filter.
  void selectCategory(const model::Category& category);
  // The speed-limit choice lives only here: it moves the menu's checkmark and limits nothing.
  const QString& selectedSpeedLimit() const { return selectedSpeedLimit_; }
  void selectSpeedLimit(const QString& option);
  // Opens the menu of speed limits beside its button.
  void showSpeedLimitMenu();
  QMenu* speedLimitMenu() const { return speedLimitMenu_; }
  // Asks the browser for its extension settings; when that is not possible (always, here), the
  // window shows its browser-extension help. The program keeps running either way.
  void openSafariExtensionPreferences();
  // Opens the browser extension's page in the web store, when the build names one.
  void openChromeExtensionPage();

  bool showAbout() const { return showAbout_; }
  void setShowAbout(bool shown);
  // What the About sheet's "Check for Updates" does (the user's update check).
  void setCheckForUpdatesAction(std::function<void()> action) { checkForUpdates_ = std::move(action); }

 private:
  void refresh();
  QWidget* makeAboutView();
  bool refreshed_ = false;  // the first look is taken at once
  // The list's revision of statuses and file types the counts were taken at (a progress update
  // leaves them as they are).
  std::optional<quint64> countedRevision_;

  manager::DownloadManagerViewModel& viewModel_;
  app::AppServices services_;
  kit::OverlayHost& overlays_;
  QList<SidebarItem*> items_;
  QMenu* speedLimitMenu_ = nullptr;
  QAbstractButton* speedLimitButton_ = nullptr;
  QString selectedSpeedLimit_;
  bool showAbout_ = false;
  std::function<void()> checkForUpdates_;
};

}  // namespace ui
