#pragma once

#include "app/AppServices.h"
#include "model/DownloadItem.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <array>
#include <optional>

class QAction;
class QFileDialog;
class QLineEdit;
class QMenu;

namespace manager {
class DownloadListModel;
class DownloadManagerViewModel;
}  // namespace manager

namespace ui {

namespace kit {
class OverlayHost;
}
class FilterCapsule;
class PerformanceModeIndicator;
class UnifiedControlPill;

// ---- What the toolbar shows and does, worked out from the view model's state ----------------

// The bulk deletions that ask first.
enum class DeleteAction { selected, completed, incomplete, all };

// Which entries of the actions menu are enabled, over the whole list (not the filtered one).
// "Select All", "Deselect All" and "Clean Temp Files" always are.
struct ActionsMenuState {
  bool deleteSelected = false;    // something is selected
  bool deleteCompleted = false;   // some download is completed
  bool deleteIncomplete = false;  // some download is not completed
  bool deleteAll = false;         // the list is not empty
  bool operator==(const ActionsMenuState&) const = default;
};
ActionsMenuState actionsMenuState(const model::DownloadList& downloads, const QSet<QUuid>& selection);

// The numbers of the summary pill: downloads whose status is exactly Downloading, and exactly
// Completed (waiting, paused and the other states count in neither).
struct SummaryCounts {
  int downloading = 0;
  int completed = 0;
  bool operator==(const SummaryCounts&) const = default;
};
SummaryCounts summaryCounts(const model::DownloadList& downloads);

// One status chip: its title, its colour and the category it chooses.
struct FilterChipLook {
  QString title;
  QColor color;
  QString category;
};
const std::array<FilterChipLook, 4>& filterChipLooks();

// The view model's operation behind a confirmed deletion.
using BulkOperation = void (manager::DownloadManagerViewModel::*)();
BulkOperation deleteOperation(DeleteAction action);

// ---- The bar --------------------------------------------------------------------------------

// The bar across the top of the main window. Left to right: the control pill, the add menu
// ("Add Files", "Add Torrent"), the actions menu (selection, deletions, clean-up), the four status
// chips, a gap, the summary pill (downloading and completed counts, the performance-mode badge) and
// the search field. The chips and the summary pill show only while the list holds downloads.
// The bulk deletions ask first, in an alert laid over the window; nothing waits in a nested loop.
class ToolbarView : public QWidget {
  Q_OBJECT
 public:
  // `selectAll` is the window's one Select All (Ctrl+A) action, which the actions menu holds;
  // the delete alert is laid over the window by `overlays` at `alertZ`.
  ToolbarView(manager::DownloadManagerViewModel& viewModel, manager::DownloadListModel& listModel,
              const app::AppServices& services, kit::OverlayHost& overlays, QAction* selectAll, int alertZ,
              QWidget* parent = nullptr);
  ~ToolbarView() override;

  static QString deleteTitle(DeleteAction action);
  static QString deleteMessage(DeleteAction action);

  // Opens the alert that confirms `action`.
  void requestDelete(DeleteAction action);
  // The alert's "Delete": the action's bulk operation, then the alert closes.
  void performDelete();
  // The alert's "Cancel": the alert closes, nothing else happens.
  void cancelDelete();
  bool showDeleteConfirmation() const { return showDeleteConfirmation_; }
  DeleteAction deleteAction() const { return deleteAction_; }

  // A chip's action: the category becomes the filter the list and the sidebar share.
  void selectFilter(const QString& category);
  // "Add Torrent": a file chooser for torrent files, laid over the window without blocking it.
  void showTorrentOpenPanel();
  QFileDialog* torrentOpenPanel() const;
  // "Deselect All": empties the selection.
  void deselectAll();

  // Pops the menus up under their buttons.
  void showAddMenu();
  void showActionsMenu();

  QMenu* addMenu() const { return addMenu_; }
  QMenu* actionsMenu() const { return actionsMenu_; }
  QAction* deselectAllAction() const { return deselectAll_; }
  QWidget* addButton() const { return addButton_; }
  QWidget* actionsButton() const { return actionsButton_; }
  UnifiedControlPill* controlPill() const { return pill_; }
  const QList<FilterCapsule*>& chips() const { return chips_; }
  QWidget* chipRow() const { return chipRow_; }
  QWidget* summaryPill() const { return summary_; }
  SummaryCounts shownCounts() const;
  PerformanceModeIndicator* performanceIndicator() const;
  QLineEdit* searchField() const { return search_; }

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void place();
  void buildMenus(QAction* selectAll);
  void refresh();
  QWidget* makeDeleteAlert();

  manager::DownloadManagerViewModel& viewModel_;
  app::AppServices services_;
  kit::OverlayHost& overlays_;
  bool showDeleteConfirmation_ = false;
  DeleteAction deleteAction_ = DeleteAction::all;

  UnifiedControlPill* pill_ = nullptr;
  QWidget* addButton_ = nullptr;
  QWidget* actionsButton_ = nullptr;
  QMenu* addMenu_ = nullptr;
  QMenu* actionsMenu_ = nullptr;
  QAction* deselectAll_ = nullptr;
  QAction* deleteSelected_ = nullptr;
  QAction* deleteCompleted_ = nullptr;
  QAction* deleteIncomplete_ = nullptr;
  QAction* deleteAll_ = nullptr;
  QWidget* chipRow_ = nullptr;
  QList<FilterCapsule*> chips_;
  QWidget* summary_ = nullptr;
  QLineEdit* search_ = nullptr;
  QWidget* searchBox_ = nullptr;
  // What the list's statuses give, counted again only when they change (a progress update does
  // not): the actions menu's state and the summary's counts.
  std::optional<quint64> countedRevision_;
  ActionsMenuState listState_;
  SummaryCounts counts_;
};

}  // namespace ui
