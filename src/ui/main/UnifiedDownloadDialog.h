#pragma once

#include "manager/DownloadManagerViewModel.h"
#include "ui/kit/Animation.h"
#include "ui/kit/AnimationSwitch.h"
#include "ui/kit/Button.h"
#include "ui/kit/Painting.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace ui {

namespace kit {
class OverlayHost;
}

// ---- What a question card says ----------------------------------------------------------------

// The content of one question card: a large file icon with a badge, a title, the file name, an
// optional size, a message, a primary button, one or two secondary buttons side by side, and
// Cancel below them.
struct HeroDialogContent {
  QString title;
  QString message;
  QString fileName;
  std::optional<QString> fileSize;
  QColor accent;  // of the glow and the badge
  QString badgeSymbol;
  QString primary;
  QStringList secondaries;  // one or two
  QString cancel;
  bool returnPressesPrimary = false;  // otherwise Return presses nothing

  bool operator==(const HeroDialogContent&) const = default;
};

// The file-conflict dialog of each kind. The second secondary button ("Download Again") belongs
// only to a completed download, and only when its action is given.
HeroDialogContent unifiedDialogContent(manager::DownloadManagerViewModel::DialogType type, const QString& fileName,
                                       const std::optional<QString>& fileSize, bool hasTertiaryAction);
// The "Incomplete Download Found" question: its title, its text and its four answers in order
// (the first is the default, the last cancels).
HeroDialogContent incompleteQuestionContent(const manager::DownloadManagerViewModel::IncompleteDownloadQuestion& question);

// The lines `text` takes at `width` (breaking between words, or anywhere in a long word), at most
// `maxLines`, the last one cut with an ellipsis when text is left over.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int maxLines);

// ---- The file icon -----------------------------------------------------------------------------

// The names of the desktop icon theme's icons for a file of this name, best first: those of its
// type in the MIME database, by its extension; a name without an extension has the generic ones.
QStringList fileIconNames(const QString& fileName);
// The icon for a file of this name, `side` points square: the icon theme's when it has one, else a
// drawn document with the file's type symbol and extension.
QPixmap nativeFileIcon(const QString& fileName, int side, qreal dpr);
// The drawn document alone.
QPixmap drawnFileIcon(const QString& fileName, int side, qreal dpr);

// ---- The card ----------------------------------------------------------------------------------

// The wide buttons of a question card: the primary (white on a blue gradient, with an arrow after
// its title) and the secondary ones (a faint fill that deepens under the pointer).
class HeroButton : public kit::Button {
  Q_OBJECT
 public:
  HeroButton(const QString& text, Role role, const kit::AnimationSwitch& performance, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // How far the pointer's hover look has come (0..1).
  double hover() const { return hover_.value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  kit::AnimatedValue hover_;
};

// A question card over the dimmed window: the card of 420 points with its glow, icon group, texts
// and buttons, and around it the room its large shadow needs (a short window takes that room
// first). A click in that room belongs to the backdrop.
class HeroDialog : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> primary;
    std::vector<std::function<void()>> secondaries;  // one per secondary button
    std::function<void()> cancel;
    std::function<void()> backdrop;  // empty: a click beside the card does nothing
  };
  static constexpr int kCardWidth = 420;

  HeroDialog(const HeroDialogContent& content, Actions actions, const kit::AnimationSwitch& performance,
             QWidget* parent = nullptr);

  const HeroDialogContent& content() const { return content_; }
  // The card inside the widget.
  QRectF cardRect() const;
  HeroButton* primaryButton() const { return primary_; }
  QList<HeroButton*> secondaryButtons() const { return secondaries_; }
  kit::Button* cancelButton() const { return cancel_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildActions(const kit::AnimationSwitch& performance);
  void paintIconGroup(QPainter& painter, const QRectF& place);

  HeroDialogContent content_;
  Actions actions_;
  QWidget* card_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* iconGroup_ = nullptr;
  HeroButton* primary_ = nullptr;
  QList<HeroButton*> secondaries_;
  kit::Button* cancel_ = nullptr;
  bool pressedBeside_ = false;
  kit::ShadowCache cardShadow_;
  kit::ShadowCache badgeShadow_;
  kit::ShadowCache primaryShadow_;
  QPixmap icon_;
  QPixmap iconShadow_;
  QPoint iconShadowOrigin_;
};

// ---- In the main window ------------------------------------------------------------------------

// Lays the window's two questions over it: the file-conflict dialog (z 4) while the view model's
// showUnifiedDownloadDialog is up with its info, and the "Incomplete Download Found" question (z 19,
// above the sheets and the toolbar's delete alert) while showIncompleteDownloadQuestion is up with
// its question. Every button, Esc and (for the conflict dialog) a click beside the card answer
// through the view model; both come in and go out with the card's spring and fade.
void addQuestionOverlays(kit::OverlayHost& overlays, manager::DownloadManagerViewModel& viewModel);

}  // namespace ui
