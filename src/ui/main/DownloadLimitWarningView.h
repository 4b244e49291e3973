#pragma once

#include "ui/kit/Animation.h"
#include "ui/kit/CardFrame.h"

#include <functional>

class QLabel;
class QLocale;

namespace app {
class PerformanceManager;
}

namespace ui {

namespace kit {
class Button;
class SymbolView;
}  // namespace kit

// The warning's texts in the language of the user's locale: Arabic ("ar"), French ("fr"), and
// English for any other language code (also none).
struct LimitWarningTexts {
  QString title;
  QString message;
  QString activeLabel;
  QString maximumLabel;
  QString tipsHeader;
  QString tip;
  QString button;
};
LimitWarningTexts limitWarningTexts(const QString& languageCode);
// The language code of `locale` ("en" when it has none).
QString languageCode(const QLocale& locale);
// The language code of the current locale.
QString currentLanguageCode();

// The card that says no new download can be added while 10 are active: the live number of active
// downloads beside the maximum, one tip, and "Got it". The window lays it over a dimmed backdrop
// while the view model's `showDownloadLimitWarning` is up; `onDismiss` runs for "Got it". Its texts
// follow the card's locale, chosen again whenever the locale changes.
class DownloadLimitWarningView : public kit::CardFrame {
  Q_OBJECT
 public:
  static constexpr int kMaximum = 10;  // the limit shown, whatever the performance manager holds

  DownloadLimitWarningView(const app::PerformanceManager& performance, std::function<void()> onDismiss,
                           QWidget* parent = nullptr);

  kit::Button* gotItButton() const { return button_; }
  QString activeCountText() const;
  // The texts shown now.
  LimitWarningTexts shownTexts() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refreshCount();
  void applyTexts();

  const app::PerformanceManager& performance_;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* activeLabel_ = nullptr;
  QLabel* maximumLabel_ = nullptr;
  QLabel* tipsHeader_ = nullptr;
  QLabel* tip_ = nullptr;
  QWidget* counterBox_ = nullptr;
  LimitWarningTexts texts_;
  int activeCount_ = 0;
  kit::Button* button_ = nullptr;
  QWidget* icon_ = nullptr;
  // While the card is shown the icon's circle and the button breathe (0..1).
  kit::AnimatedValue iconPulse_;
  kit::AnimatedValue buttonPulse_;
};

}  // namespace ui
