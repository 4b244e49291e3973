#pragma once

#include "model/DownloadItem.h"
#include "ui/kit/Animation.h"
#include "ui/kit/Painting.h"
#include "ui/windows/CompletionDecorations.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace manager {
class FileOpener;
}

namespace ui {

class EntranceEffect;
class ModernButton;

// What the card's buttons ask of their window.
enum class DownloadCompletionAction { open, openFolder, close };

// The completion popup's content: a dark card of 420 by 160, centred in the 500-wide window, that
// announces one finished download. At the left a success badge above a tile with the file type's
// symbol, then a glowing divider, then "Download Completed", the file's name (plain text, at most
// two lines, cut in the middle), its size and the buttons "Open", "Folder" and "Close". Behind
// them a gradient, a light spot, a pulsing outline and a breathing glow. When it first comes on
// screen it reads the file's size, then scales, fades and sharpens into view, its parts following
// one another; its endless animations run only while it is on screen.
//
// The buttons only report through `onAction`; the window acts on them.
class DownloadCompletionView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 500;
  static constexpr int kHeight = 160;
  static constexpr int kCardWidth = 420;

  using ActionHandler = std::function<void(DownloadCompletionAction)>;
  DownloadCompletionView(model::DownloadItemPtr item, ActionHandler onAction,
                         const kit::AnimationSwitch& animations, QWidget* parent = nullptr);
  ~DownloadCompletionView() override;

  // The symbol of the file tile by the name's ending (compared in lower case).
  static QString fileIcon(const QString& fileName);
  // The size of the record's file in decimal kilo-, mega- or gigabytes: for a torrent the size
  // its record holds when it has one, for a folder its files summed; "Unknown size" when the
  // file or its size cannot be read.
  static QString loadFileSize(const model::DownloadItem& item);
  // The record's file, when it exists: opened by the desktop, or shown in its folder when it could
  // be run. Nothing when it is missing.
  static void openFile(const model::DownloadItem& item, manager::FileOpener& opener);
  // The record's folder, when it exists, opened with nothing selected. Nothing when it is missing.
  static void openFolder(const model::DownloadItem& item, manager::FileOpener& opener);
  // `text` as plain lines of at most `maxLines` within `width`: whole when it fits, otherwise cut
  // in the middle with "…", keeping its start and its end.
  static QStringList nameLines(const QString& text, const QFont& font, qreal width, int maxLines = 2);

  // The card in this view's coordinates.
  static QRectF cardRect();
  // The card's rounded outline.
  static QPainterPath cardShape();

  // The card's shadows spread into the strips beside it (only where the desktop composites).
  void setShadowsShown(bool shown);

  const model::DownloadItemPtr& downloadItem() const { return item_; }
  QString fileSize() const { return fileSize_; }
  bool showContent() const { return showContent_; }
  QStringList displayedNameLines() const { return nameLines_; }
  ModernButton* openButton() const { return open_; }
  ModernButton* folderButton() const { return folder_; }
  ModernButton* closeButton() const { return close_; }
  // Whether its endless animations run.
  bool isAnimating() const;
  // Whether the card is still coming into view.
  bool isEntering() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void appear();
  void layOut();
  void placeButtons();
  void paintCard(QPainter& painter);
  void paintContent(QPainter& painter, bool inPlace);
  void paintBadge(QPainter& painter);
  void report(DownloadCompletionAction action);

  model::DownloadItemPtr item_;
  ActionHandler onAction_;
  QString fileSize_;
  bool showContent_ = false;
  bool shadowsShown_ = true;
  QStringList nameLines_;
  QString symbol_;

  ModernButton* open_ = nullptr;
  ModernButton* folder_ = nullptr;
  ModernButton* close_ = nullptr;
  EntranceEffect* entrance_ = nullptr;

  // The entrance, part by part (0 hidden, 1 in place).
  kit::AnimatedValue card_;
  kit::AnimatedValue icon_;
  kit::AnimatedValue tile_;
  kit::AnimatedValue divider_;
  kit::AnimatedValue header_;
  kit::AnimatedValue name_;
  kit::AnimatedValue size_;
  kit::AnimatedValue buttons_;

  CompletionSuccessIcon successIcon_;
  CompletionSoftGlow softGlow_;
  CompletionNeonBorder neonBorder_;

  // Where the text column's lines lie at rest.
  qreal headerTop_ = 0;
  qreal nameTop_ = 0;
  qreal sizeTop_ = 0;
  qreal buttonsTop_ = 0;

  kit::KeptPicture background_;
  kit::KeptPicture content_;
  kit::ShadowCache dropShadow_;
  kit::ShadowCache cyanShadow_;
  kit::ShadowCache tileShadow_;

  // A drag that the window manager could not take over moves the window by hand.
  std::optional<QPoint> dragOffset_;
};

}  // namespace ui
