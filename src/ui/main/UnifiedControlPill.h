#pragma once

#include "model/DownloadItem.h"
#include "ui/kit/Painting.h"

#include <QAbstractButton>
#include <QColor>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <array>
#include <optional>

namespace manager {
class DownloadManagerViewModel;
}

namespace ui {

// The three buttons of the control pill, left to right.
enum class PillButton { play, pause, stop };

struct PillButtonLook {
  PillButton button;
  QString key;      // "play", "pause", "stop": the hover state's value
  QString symbol;
  QString tooltip;
  QColor hoverColor;  // the button's background while the pointer is over it
};
const std::array<PillButtonLook, 3>& pillButtonLooks();

// What a click of a pill button runs on the view model.
enum class PillOperation { resumeDownload, pauseDownload, stopDownload, resumeAllDownloads, pauseAllDownloads };

// The record the pill acts on: the first record of `downloads`, in list order, whose id is
// selected; null when nothing selected names a record of the list (no selection, or the selected
// records were deleted).
model::DownloadItemPtr pillTarget(const model::DownloadList& downloads, const QSet<QUuid>& selection);

// The operation of `button`: on the one target record when there is one, otherwise in bulk. There
// is no bulk stop: stop without a target pauses every download that runs.
PillOperation pillOperation(PillButton button, bool hasTarget);

// Runs `operation` on the view model (`target` for the single operations).
void runPillOperation(manager::DownloadManagerViewModel& viewModel, PillOperation operation,
                      const model::DownloadItemPtr& target);

// A capsule of three icon buttons (resume, pause, stop) at the start of the toolbar. Each acts on
// the first selected download, or on the whole list when nothing usable is selected. Its look
// follows only the pointer: the button under it is tinted (stop in red), never the downloads'
// states or the selection.
class UnifiedControlPill : public QWidget {
  Q_OBJECT
 public:
  // One button: 36 by 28 points.
  static constexpr int kButtonWidth = 36;
  static constexpr int kButtonHeight = 28;
  // Room around the capsule for its shadow.
  static constexpr QMargins kRoom{6, 9, 6, 9};  // even above and below: the bar centres bodies

  explicit UnifiedControlPill(manager::DownloadManagerViewModel& viewModel, QWidget* parent = nullptr);

  // The button's click: its operation on the first selected download, or in bulk.
  void press(PillButton button);
  QAbstractButton* button(PillButton button) const { return buttons_[static_cast<size_t>(button)]; }
  // The key of the button under the pointer, if any.
  const std::optional<QString>& hoverState() const { return hoverState_; }
  void setHoverState(const std::optional<QString>& key);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRectF capsuleRect() const;

  manager::DownloadManagerViewModel& viewModel_;
  std::array<QAbstractButton*, 3> buttons_{};
  std::optional<QString> hoverState_;
  kit::ShadowCache shadow_;
};

}  // namespace ui
