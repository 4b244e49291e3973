#pragma once

#include "model/YtdownQuality.h"
#include "ui/kit/AnimationSwitch.h"
#include "ui/kit/CardFrame.h"

#include <QAbstractButton>

#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace manager {
class DownloadManagerViewModel;
}
namespace sources {
class QualitySelectionFlow;
}

namespace ui {

class PaintedButton;

// What the quality sheet's body shows, by the first that holds: the wait while the qualities are
// listed, the wait while a chosen one is prepared, the list, or (no quality at all) the offer of
// a plain download of the page.
enum class QualitySheetState { fetching, processing, list, empty };
QualitySheetState qualitySheetState(bool isFetchingQualities, bool isProcessingYtdown, bool hasQualities);

// One quality of the list: its resolution over the service's quality text, and its size (when the
// service gave one) as a badge at the right. The service's texts are shown as plain text.
class QualityRow : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kPadding = 10;

  explicit QualityRow(const model::YtdownQuality& quality, QWidget* parent = nullptr);
  const model::YtdownQuality& quality() const { return quality_; }
  // The badge's text (the service's size), when the row shows one.
  bool hasBadge() const { return quality_.mediaFileSize.has_value(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  model::YtdownQuality quality_;
  bool hovered_ = false;
};

// The sheet in which the user chooses the quality of a video page: "Select Quality" with a close
// button over a body that follows the view model (see QualitySheetState). A row has its quality
// converted and downloaded; the close button (or Esc) closes the sheet; "Retry Standard Download"
// adds the page itself as an ordinary download. While a quality is prepared there is no close
// button. Every change of the view model redraws it; it keeps no state of its own.
class QualitySelectionView : public kit::CardFrame {
  Q_OBJECT
 public:
  static constexpr int kBodyWidth = 350;
  static constexpr int kStateHeight = 150;
  static constexpr int kListMaxHeight = 300;

  QualitySelectionView(manager::DownloadManagerViewModel& viewModel, sources::QualitySelectionFlow& flow,
                       const kit::AnimationSwitch& performance, QWidget* parent = nullptr);

  QualitySheetState state() const { return state_; }
  bool showsCloseButton() const;
  // The rows in list order.
  std::vector<QualityRow*> rows() const;
  QScrollArea* list() const { return list_; }
  // The text under the spinner (fetching or processing).
  QString waitText() const;

  // The sheet's operations (its controls run them).
  void close();
  void retryStandardDownload();

 protected:
  void paintCard(QPainter& painter, const QPainterPath& shape) override;

 private:
  void refresh();
  void rebuildRows(const std::vector<model::YtdownQuality>& qualities);

  manager::DownloadManagerViewModel& viewModel_;
  sources::QualitySelectionFlow& flow_;
  QualitySheetState state_ = QualitySheetState::empty;
  std::vector<model::YtdownQuality> shownQualities_;
  bool firstRefresh_ = true;

  QWidget* header_ = nullptr;
  PaintedButton* closeButton_ = nullptr;
  QWidget* fetching_ = nullptr;
  QWidget* processing_ = nullptr;
  QLabel* processingLabel_ = nullptr;
  QScrollArea* list_ = nullptr;
  QWidget* rowsHost_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  QWidget* empty_ = nullptr;
};

}  // namespace ui
