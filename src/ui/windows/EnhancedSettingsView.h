#pragma once

#include "model/AppTheme.h"
#include "ui/kit/AnimationSwitch.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QAbstractButton;
class QScrollArea;

namespace app {
class SettingsSheet;
}

namespace ui {

namespace kit {
class Button;
class OverlayHost;
}  // namespace kit

class SettingInfoRow;
class SettingPickerRow;
class SettingSliderBlock;
class SettingToggleRow;
class ThemeCard;
class ThemeCardBackgroundView;

// The settings sheet, 600 x 500: a header with the close button, the four sections General,
// Downloads, Notifications and Appearance in a scrolling column, and a footer with "Reset to
// Defaults", "Cancel" and "Save". Every control shows a value of `sheet` and writes through its
// setter; the sheet's alerts come up as modal cards over the sheet, which take every click and key
// until their button answers them. The keyboard starts on the "Launch at Startup" switch, Tab
// follows the rows, Space moves a switch, Esc is Cancel and Return is Save.
class EnhancedSettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 600;
  static constexpr int kHeight = 500;
  enum class Section { general, downloads, notifications, appearance };

  EnhancedSettingsView(app::SettingsSheet& sheet, const kit::AnimationSwitch& animations, QWidget* parent = nullptr);
  ~EnhancedSettingsView() override;

  app::SettingsSheet& sheet() const { return sheet_; }
  // Scrolls the column so that the section's title is at its top (as far as the column goes).
  void scrollToSection(Section section);
  QScrollArea* scrollArea() const { return scroll_; }

  // The controls, for the keyboard's order and for tests.
  SettingToggleRow* launchAtStartupRow() const { return launchAtStartup_; }
  // Every control the keyboard visits, in Tab order.
  QList<QWidget*> tabOrder() const { return tabOrder_; }
  // The alert card shown over the sheet, or null.
  QWidget* alertCard() const;
  const kit::OverlayHost& alerts() const { return *alerts_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Tab and Shift+Tab go round the sheet's controls (and stay on the alert while one is up).
  bool focusNextPrevChild(bool next) override;

 private:
  QWidget* makeHeader();
  QWidget* makeFooter();
  QWidget* makeSection(const QString& symbol, const QColor& color, const QString& title, int spacing,
                       const std::vector<QWidget*>& rows);
  QWidget* makeThemeBlock();
  void addAlertOverlay(const kit::AnimationSwitch& animations);
  // Shows the values of the sheet in the controls.
  void refresh();
  // Lines the cards up with their titles, whatever room their theme's shadow takes.
  void alignCards();
  void alertChanged();
  model::AppTheme effectiveTheme() const;

  app::SettingsSheet& sheet_;
  QScrollArea* scroll_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* footer_ = nullptr;
  SettingToggleRow* launchAtStartup_ = nullptr;
  SettingToggleRow* useSystemTray_ = nullptr;
  SettingToggleRow* showCompletionWindow_ = nullptr;
  SettingPickerRow* language_ = nullptr;
  SettingToggleRow* showInMenuBar_ = nullptr;
  SettingToggleRow* notifications_ = nullptr;
  SettingToggleRow* notificationSound_ = nullptr;
  SettingSliderBlock* transparency_ = nullptr;
  SettingSliderBlock* colorTint_ = nullptr;
  std::vector<ThemeCard*> themeCards_;
  std::vector<ThemeCardBackgroundView*> cards_;
  std::vector<QWidget*> sections_;
  QList<QWidget*> tabOrder_;
  kit::OverlayHost* alerts_ = nullptr;  // a child of the view
  bool alertUp_ = false;
  // The control that had the keyboard when an alert came up; it gets it back afterwards.
  QPointer<QWidget> focusBeforeAlert_;
  bool loaded_ = false;
};

}  // namespace ui
