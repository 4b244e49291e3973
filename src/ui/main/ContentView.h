#pragma once

#include "app/AppServices.h"
#include "ui/kit/Animation.h"

#include <QSize>
#include <QWidget>

#include <functional>

class QAction;

namespace manager {
class DownloadListModel;
class DownloadManagerViewModel;
}  // namespace manager

namespace ui {

namespace kit {
class OverlayHost;
}
class DownloadManagerWindow;
class EditActions;
class ToolbarView;

// The root view of the main window. From back to front it stacks the backdrop, the
// download-manager window with the user's transparency and blue tint applied around it, and the
// overlays that float over the whole window:
//   z 1  the browser-extension status view      (while showSafariExtensionStatus)
//   z 2  the limit warning                      (while the view model's showDownloadLimitWarning)
//   z 3  the message that the list could not be saved (while showListSaveError)
//   z 4  the file-conflict dialog               (while showUnifiedDownloadDialog with its info)
//   z 5  the account window, a card 450 wide    (while showAccountWindow)
//   z 10 and up: the window's sheets; z 18: the toolbar's delete alert; z 19: the "Incomplete
//   Download Found" question (while showIncompleteDownloadQuestion with its question); z 20: the
//   Downloads-folder access alert; z 30: the menu's message boxes (MainMenu); z 31: the update
//   check's windows (UpdateWindows).
// It runs the checks of its first appearance, follows "AppTransparency" and "AppColorTint" as the
// settings change, opens the add-download sheet on "ShowAddDownload", and saves the list and the
// settings when the program terminates.
class ContentView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 660;
  static constexpr int kMinimumHeight = 520;

  ContentView(manager::DownloadManagerViewModel& viewModel, manager::DownloadListModel& listModel,
              const app::AppServices& services, QWidget* parent = nullptr);
  ~ContentView() override;

  DownloadManagerWindow& downloadManagerWindow() const { return *window_; }
  kit::OverlayHost& overlays() const { return *overlays_; }
  // The window's Ctrl+V, for the main menu's Edit menu too.
  QAction* pasteAction() const;
  // The window's editing actions (Ctrl+V, Ctrl+A, Ctrl+C), which the Edit menu holds too.
  EditActions& editActions() const { return *editActions_; }
  // The bar across the top of the download-manager window.
  ToolbarView& toolbar() const { return *toolbar_; }

  double appTransparency() const { return appTransparency_; }
  double appColorTint() const { return appColorTint_; }
  // The opacity the download-manager window is drawn at now (0 while the extension status shows).
  double contentOpacity() const { return contentOpacity_.value(); }

  bool showSafariExtensionStatus() const { return showSafariExtensionStatus_; }
  void setShowSafariExtensionStatus(bool shown);
  bool showAccountWindow() const { return showAccountWindow_; }
  void setShowAccountWindow(bool shown);

  // How "Cancel" of the Downloads-folder alert ends the program: the application's one quit path.
  void setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }

  // Re-reads both appearance keys (raising a stored transparency below 0.2 to 0.2).
  void loadAppearance();
  // The steps of each appearance on screen.
  void onAppear();
  void checkSafariExtensionStatusOnce();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void addOverlays();
  void updateContentOpacity(const kit::Timing& timing);
  void requestNotificationPermission(std::function<void(bool)> completion);
  void reraiseDiskAccessAlert();
  void openDownloadsFolderSettings();
  void dismissLimitWarning();
  // The contents of the overlays.
  QWidget* makeLimitWarning();
  QWidget* makeSafariExtensionStatusView();
  QWidget* makeAccountWindow();
  QWidget* makeDownloadsAccessAlert();
  QWidget* makeListSaveError();

  manager::DownloadManagerViewModel& viewModel_;
  app::AppServices services_;
  QWidget* backdrop_ = nullptr;
  QWidget* mainContent_ = nullptr;
  DownloadManagerWindow* window_ = nullptr;
  QWidget* tint_ = nullptr;
  kit::OverlayHost* overlays_ = nullptr;
  EditActions* editActions_ = nullptr;
  ToolbarView* toolbar_ = nullptr;
  std::function<void()> quit_;

  bool showSafariExtensionStatus_ = false;
  bool hasCheckedExtensionStatus_ = false;
  bool showAccountWindow_ = false;
  // The limit warning is on its way out: a second close (the backdrop and "Got it" together) is
  // the same close.
  bool limitWarningClosing_ = false;
  double appTransparency_ = 1.0;
  double appColorTint_ = 0.5;
  kit::AnimatedValue contentOpacity_;
};

}  // namespace ui
