#pragma once

#include "sources/AddDownloadChoices.h"
#include "ui/kit/Animation.h"
#include "ui/kit/AnimationSwitch.h"

#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QMenu;

namespace manager {
class DownloadManagerViewModel;
}
namespace sources {
class AddDownloadFlow;
}

namespace ui {

class ElidedLabel;
class MenuButton;
class PaintedButton;
class Spinner;

// The colour of a category of the quick-download window (tile and menu symbol).
QColor categoryColor(sources::FileCategory category);

// The content of the quick-download window: the request's URL and name, the type the URL
// suggests, the connection count, the save folder with its free space, and "Cancel" and
// "Download". It takes the view model's pending URL and name when it appears (clearing them), fills
// an empty URL from an http or https address on the clipboard, and lets the view model probe every
// URL it holds. "Download" hands the request to the add path and closes the window; "Download
// Started" is shown once the record exists. Every way of closing without handing over drops the
// pending user agent, referer, cookie and size.
class QuickDownloadView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 380;

  QuickDownloadView(manager::DownloadManagerViewModel& viewModel, sources::AddDownloadFlow& flow,
                    const kit::AnimationSwitch& performance, std::function<void()> onClose,
                    QWidget* parent = nullptr);
  ~QuickDownloadView() override;

  QString urlText() const;
  void setURLText(const QString& text);
  QString fileName() const { return fileName_; }
  sources::FileCategory selectedCategory() const { return selectedCategory_; }
  void setSelectedCategory(sources::FileCategory category);
  int chunks() const { return chunks_; }
  void setChunks(int chunks);
  QString savePath() const { return savePath_; }
  void setSavePath(const QString& path);
  QString availableSpace() const { return availableSpace_; }
  QString tileSymbol() const { return sources::quickIconForURL(urlText()); }
  bool isDownloadEnabled() const;
  bool handedOver() const { return handedOver_; }

  // "Download", "Cancel" (and the header's close button), the folder button.
  void startQuickDownload();
  void dismissAnimated();
  void chooseSaveFolder();
  // The window is closing: unless the request was handed over, what was pending for it is dropped.
  void windowClosing();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void appear();
  void loadPendingValues();
  void pasteURLFromClipboard();
  void detectCategory();
  void urlChanged();
  void updateAvailableSpace();
  void refreshProbeState();
  void refreshTypeMenu();
  void refreshThreads();
  void bounceTypeIcon();
  void showTypeMenu();
  // Plays the window's content in (towards 1) or out (towards 0).
  void playTransition(double to, const kit::Timing& timing);

  manager::DownloadManagerViewModel& viewModel_;
  sources::AddDownloadFlow& flow_;
  const kit::AnimationSwitch& performance_;
  std::function<void()> onClose_;

  QString fileName_;
  bool nameFollowsURL_ = true;
  QUrl headersOrigin_;  // the URL shown as the window opened: the pending headers came with it unless they name their own origin
  QString savePath_;
  QString availableSpace_;
  sources::FileCategory selectedCategory_ = sources::FileCategory::autoDetect;
  int chunks_ = 8;
  bool handedOver_ = false;
  bool closing_ = false;

  kit::AnimatedValue presence_;  // 0: gone, 1: shown
  kit::AnimatedValue shake_;     // 1: the type tile at its bounce
  QPixmap snapshot_;

  QWidget* panel_ = nullptr;
  QWidget* badge_ = nullptr;
  ElidedLabel* nameLabel_ = nullptr;
  QWidget* typeTile_ = nullptr;
  QLineEdit* urlField_ = nullptr;
  QWidget* checking_ = nullptr;
  QWidget* sizeCapsule_ = nullptr;
  QLabel* sizeText_ = nullptr;
  MenuButton* typeButton_ = nullptr;
  QList<PaintedButton*> threadButtons_;
  ElidedLabel* folderName_ = nullptr;
  QLabel* freeSpace_ = nullptr;
  PaintedButton* cancelButton_ = nullptr;
  PaintedButton* downloadButton_ = nullptr;
  Spinner* downloadSpinner_ = nullptr;
  QMenu* typeMenu_ = nullptr;
  QPointer<QWidget> forwardedTo_;  // the control that got a press made during the entrance
};

}  // namespace ui
