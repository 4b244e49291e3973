#pragma once

#include "model/AppTheme.h"
#include "ui/kit/CardFrame.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace ui {

// ---- Themes ----------------------------------------------------------------------------------

// The system's control background colour of the dark scheme: the sheet's header, footer and the
// background of every theme but the glass one.
QColor controlBackground();

// How a theme card shows its theme: its symbol, the symbol's colour and the tile's fill. `autoLook`
// is the concrete theme the automatic one resolves to (its tile follows that theme's).
struct ThemeLook {
  QString symbol;
  QColor symbolColor;
  QColor previewFill;
};
ThemeLook themeLook(model::AppTheme theme, model::AppTheme autoLook = model::AppTheme::dark);

// A window's background for an effective theme: the glass theme draws a diagonal wash under a thin
// material, every other one the control background colour.
void paintThemeBackground(QPainter& painter, const QRectF& area, model::AppTheme effective);

// A section's card for an effective theme (corner radius 12): the glass theme in three layers
// with a deeper shadow, every other one the control background colour with a light shadow.
kit::CardStyle themeCardStyle(model::AppTheme effective);

// A card of settings rows on its theme background, rows separated by dividers.
class ThemeCardBackgroundView : public kit::CardFrame {
  Q_OBJECT
 public:
  ThemeCardBackgroundView(model::AppTheme effective, int spacing, QWidget* parent = nullptr);
  void setEffectiveTheme(model::AppTheme effective);
  model::AppTheme effectiveTheme() const { return effective_; }
  // Adds a row, with a divider before it unless it is the first.
  void addRow(QWidget* row);

 protected:
  void paintCard(QPainter& painter, const QPainterPath& shape) override;

 private:
  model::AppTheme effective_;
  QVBoxLayout* rows_;
};

// ---- Rows ------------------------------------------------------------------------------------

// A small switch: the accent capsule with the knob at the right when on, a grey one when off.
// Space toggles it once it has the keyboard.
class SettingSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SettingSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {32, 18}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The leading part shared by every row: the symbol (16 points, in a 24-point frame), the title at
// 14 points medium and, when there is one, the subtitle at 12 points in the secondary colour; then
// flexible space. The trailing control is added by the row.
class SettingRow : public QWidget {
  Q_OBJECT
 public:
  SettingRow(const QString& icon, const QColor& iconColor, const QString& title, const std::optional<QString>& subtitle,
             QWidget* parent = nullptr);
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }

 protected:
  void addTrailing(QWidget* widget);

 private:
  QLabel* title_;
  QLabel* subtitle_ = nullptr;
};

class SettingToggleRow : public SettingRow {
  Q_OBJECT
 public:
  SettingToggleRow(const QString& icon, const QString& title, const std::optional<QString>& subtitle,
                   QWidget* parent = nullptr);
  SettingSwitch* toggle() const { return switch_; }
  bool isOn() const;
  // Shows a value without announcing it.
  void setOn(bool on);

 signals:
  // The user moved the switch.
  void toggled(bool on);

 private:
  SettingSwitch* switch_;
};

// A menu-style picker, 120 points wide, with one entry per option in their order. A selection
// that names no option shows no chosen entry.
class SettingPickerRow : public SettingRow {
  Q_OBJECT
 public:
  SettingPickerRow(const QString& icon, const QString& title, const QString& subtitle, const QStringList& options,
                   QWidget* parent = nullptr);
  QComboBox* picker() const { return picker_; }
  QString selection() const;
  void setSelection(const QString& option);

 signals:
  void selected(const QString& option);

 private:
  QComboBox* picker_;
};

class SettingInfoRow : public SettingRow {
  Q_OBJECT
 public:
  SettingInfoRow(const QString& icon, const QString& title, const QString& subtitle, const QString& value,
                 const QColor& valueColor, QWidget* parent = nullptr);
  QLabel* valueLabel() const { return value_; }

 private:
  QLabel* value_;
};

// A heading line with its percentage at the trailing edge, over a slider from `minimum` to
// `maximum` in steps of `step`. The percentage text comes from `percent`.
class SettingSliderBlock : public QWidget {
  Q_OBJECT
 public:
  SettingSliderBlock(const QString& icon, const QString& title, const QString& subtitle, double minimum, double maximum,
                     double step, std::function<QString(double)> percent, QWidget* parent = nullptr);
  QSlider* slider() const { return slider_; }
  QLabel* percentLabel() const { return percent_; }
  double value() const;
  // Shows a value (moved onto the nearest step) without announcing it.
  void setValue(double value);

 signals:
  // The user moved the slider to this step.
  void moved(double value);

 private:
  void showPercent();

  double minimum_;
  double step_;
  double value_;
  std::function<QString(double)> percentText_;
  QSlider* slider_;
  QLabel* percent_;
};

// A heading line of the appearance card: the symbol in its colour, title and subtitle, flexible
// space; `trailing` (may be null) at the end.
QWidget* makeHeadingLine(const QString& icon, const QColor& iconColor, const QString& title, const QString& subtitle,
                         QWidget* trailing, QWidget* parent);

// ---- Theme cards -----------------------------------------------------------------------------

// One theme of the grid: its tile (60 points high, as wide as the column) with the theme's
// symbol, its name and a two-line description. The chosen theme has a blue frame, a blue name and
// a faint blue background.
class ThemeCard : public QAbstractButton {
  Q_OBJECT
 public:
  ThemeCard(model::AppTheme theme, bool isSelected, model::AppTheme autoLook, QWidget* parent = nullptr);
  model::AppTheme theme() const { return theme_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The description's lines at `width` (at most two, the second cut with an ellipsis).
  QStringList descriptionLines(int width) const;

  model::AppTheme theme_;
  bool selected_;
  ThemeLook look_;
};

}  // namespace ui
