#pragma once

#include "ui/kit/CardFrame.h"

#include <QUrl>

#include <functional>

class QLabel;
class QLineEdit;

namespace manager {
class DownloadManagerViewModel;
}
namespace sources {
class AddDownloadFlow;
class QualitySelectionFlow;
}

namespace ui {

class MenuButton;
class PaintedButton;
class SegmentedChoice;

// The sheet in which the user enters a download by hand in the main window: a URL (typed or
// pasted), the file name it gives, a category, a save folder with its free space and a connection
// count. "Download" hands a video-site page to the quality listing and anything else to the add
// path, then the sheet closes; a link it cannot take (not an http or https address, several lines,
// beyond 1 MiB) it refuses, saying why beside the field, and stays open. "Cancel" (or Esc) closes
// it and hands nothing over.
//
// Built afresh each time the sheet opens: it takes the view model's pending URL, name, user agent,
// referer and cookie (each one that is not empty) and clears them there. The headers it took go
// only to the host of the URL they came with.
class AddDownloadSheet : public kit::CardFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 520;

  AddDownloadSheet(manager::DownloadManagerViewModel& viewModel, sources::AddDownloadFlow& flow,
                   sources::QualitySelectionFlow& qualities, std::function<void()> dismiss, QWidget* parent = nullptr);

  QString urlText() const;
  void setURLText(const QString& text);
  QString fileName() const { return fileName_; }
  QString selectedCategory() const;
  void setSelectedCategory(const QString& category);
  QString savePath() const;
  void setSavePath(const QString& path);
  int chunks() const;
  void setChunks(int chunks);
  QString availableSpace() const { return availableSpace_; }
  QString headerSymbol() const { return headerSymbol_; }
  bool isDownloadEnabled() const;
  // Why "Download" refused the link in the field (shown beside the field until it changes), or "".
  QString refusal() const;

  // The sheet's operations (its buttons run them).
  void pasteURLFromClipboard();
  void chooseSaveFolder();
  void updateAvailableSpace();
  void startDownload();
  void cancel();

 private:
  void loadPendingValues();
  void updateFromURL();
  void refreshDownloadButton();
  void showCategoryMenu();
  void paintCard(QPainter& painter, const QPainterPath& shape) override;

  manager::DownloadManagerViewModel& viewModel_;
  sources::AddDownloadFlow& flow_;
  sources::QualitySelectionFlow& qualities_;
  std::function<void()> dismiss_;
  QString fileName_;
  bool nameFollowsURL_ = true;
  QString userAgent_;
  QString referer_;
  QString cookie_;
  QUrl headersOrigin_;  // the URL the headers came with (none: they go nowhere)
  QString availableSpace_;
  QString headerSymbol_;
  QString selectedCategory_ = QStringLiteral("All");

  QWidget* tile_ = nullptr;
  QLineEdit* fileNameField_ = nullptr;
  QLineEdit* urlField_ = nullptr;
  QLabel* refusal_ = nullptr;
  MenuButton* categoryMenu_ = nullptr;
  QLineEdit* savePathField_ = nullptr;
  QLabel* availableLabel_ = nullptr;
  SegmentedChoice* threads_ = nullptr;
  PaintedButton* cancelButton_ = nullptr;
  PaintedButton* downloadButton_ = nullptr;
};

}  // namespace ui
