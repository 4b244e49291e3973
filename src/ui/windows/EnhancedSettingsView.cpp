/*
 * Builds the settings sheet's view: a header, a scrolling column of four titled sections whose
 * rows sit on themed cards, and a footer, all painted over a rounded, theme-coloured background.
 * Every control writes straight into the SettingsSheet, and the sheet's changed signal makes
 * refresh read every value back into the controls. The sheet's alertChanged signal drives an
 * overlay that shows the current alert as a message card, then hands focus back when the alert
 * goes. Tab follows an explicit list of controls that wraps round, and the first real show loads
 * the current settings into the sheet.
 */
#include "ui/windows/EnhancedSettingsView.h"

#include "app/SettingsSheet.h"
#include "app/ThemeManager.h"
#include "ui/kit/Button.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/kit/OverlayHost.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ScrollBars.h"
#include "ui/windows/SettingsRows.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QSlider>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>

namespace ui {

using model::AppTheme;

namespace {

// Inner padding on all four sides of the header and footer rows.
constexpr int kBarPadding = 20;
// Radius of the view's rounded outline; it is used both to clip the background and to draw the
// border.
constexpr qreal kCorner = 12;
// Registers the alert with the overlay host, and alertCard uses it to find that layer again.
const QString kAlertOverlay = QStringLiteral("settingsAlert");

// A button that is only its symbol: the header's close button.
class SymbolButton : public QAbstractButton {
 public:
  // A square as wide as the symbol at pointSize; with NoFocus, Tab never stops on it, and it is
  // not in tabOrder_.
  SymbolButton(const QString& symbol, int pointSize, const QColor& color, QWidget* parent)
      : QAbstractButton(parent), symbol_(symbol), side_(kit::symbolSide(pointSize)), color_(color) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side_, side_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // While pressed, the symbol is drawn at 60% opacity.
    kit::drawSymbol(painter, symbol_, QRectF(rect()), isDown() ? withOpacity(color_, 0.6) : color_);
  }

 private:
  QString symbol_;
  int side_;
  QColor color_;
};

// "Reset to Defaults" in the footer: accent text, no frame.
class LinkButton : public QAbstractButton {
 public:
  LinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(kit::systemFont(13));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    // The text's width and line height plus 6 points leave room for the 2-point focus ring drawn 1
    // point inside the edge.
    return QSize(metrics.horizontalAdvance(text()) + 6, metrics.height() + 6);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    painter.setPen(isDown() ? withOpacity(SystemColor::accent(), 0.6) : SystemColor::accent());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
      painter.setPen(QPen(withOpacity(SystemColor::accent(), 0.6), 2));
      painter.drawPath(kit::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4));
    }
  }
};

// The Appearance section's "Reset to Default": a row of a symbol and a title, pressed as a whole.
class RowButton : public QAbstractButton {
 public:
  RowButton(const QString& symbol, const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    auto* frame = new QWidget(this);
    frame->setFixedWidth(24);
    auto* box = new QHBoxLayout(frame);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new kit::SymbolView(symbol, kit::symbolSide(16), SystemColor::blue(), frame), 0, Qt::AlignCenter);
    row->addWidget(frame);
    row->addWidget(kit::makeLabel(text, kit::systemFont(14, QFont::Medium), SystemColor::primary(), this));
    row->addStretch(1);
    // findChildren searches recursively, so the symbol, its frame and the label all let clicks
    // through; a click anywhere on the row presses this button.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // The row's size is whatever its symbol, title and spacing need.
  QSize sizeHint() const override { return layout()->sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // At rest nothing is painted; only a press tint and a focus ring ever appear.
    if (!hasFocus() && !isDown()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) painter.fillPath(kit::roundedRect(QRectF(rect()), 6), QColor(255, 255, 255, 15));
    if (hasFocus()) {
      painter.setPen(QPen(withOpacity(SystemColor::accent(), 0.6), 2));
      painter.drawPath(kit::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6));
    }
  }
};

// A section's title line.
QWidget* titleLine(const QString& symbol, const QColor& color, const QString& title, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  // Margins start at zero; alignCards later gives this line left and right margins equal to the
  // card's shadow room so that the title lines up with the card's visible edge.
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new kit::SymbolView(symbol, kit::symbolSide(13), color, line));
  auto* label = kit::makeLabel(title, kit::systemFont(16, QFont::DemiBold), SystemColor::primary(), line);
  label->setObjectName(QStringLiteral("sectionTitle"));
  row->addWidget(label);
  row->addStretch(1);
  return line;
}

}  // namespace

EnhancedSettingsView::EnhancedSettingsView(app::SettingsSheet& sheet, const kit::AnimationSwitch& animations,
                                           QWidget* parent)
    : QWidget(parent), sheet_(sheet) {
  setObjectName(QStringLiteral("enhancedSettingsView"));
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = makeHeader();
  column->addWidget(header_);
  // This empty point is where paintEvent draws the divider, one point below the header's bottom.
  column->addSpacing(1);  // the divider, painted

  // The sections.
  auto* sections = new QWidget;
  sections->setObjectName(QStringLiteral("sections"));
  sections->setAttribute(Qt::WA_TranslucentBackground);
  auto* stack = new QVBoxLayout(sections);
  stack->setSpacing(20);

  // The rows are kept in members so that refresh and the tab order can reach their controls;
  // makeSection only places them.
  launchAtStartup_ = new SettingToggleRow(QStringLiteral("power"), tr("Launch at Startup"),
                                          tr("Start Dravolin when you log in"));
  useSystemTray_ = new SettingToggleRow(QStringLiteral("tray"), tr("Use System Tray"),
                                        tr("Minimize to system tray instead of dock"));
  showCompletionWindow_ = new SettingToggleRow(QStringLiteral("checkmark.circle"), tr("Show Completion Window"),
                                               tr("Show popup window when download completes"));
  language_ = new SettingPickerRow(QStringLiteral("globe"), tr("Language"), tr("Choose your preferred language"),
                                   app::SettingsSheet::languages());
  showInMenuBar_ = new SettingToggleRow(QStringLiteral("menubar.rectangle"), tr("Show in Menu Bar"),
                                        tr("Display download status in the menu bar"));
  // The thread row shows a fixed "Enabled" in green; it has no connection and refresh never
  // touches it.
  auto* threads = new SettingInfoRow(QStringLiteral("square.split.1x2"), tr("Smart Thread Management"),
                                     tr("Automatically detects best thread count"), tr("Enabled"), SystemColor::green());
  notifications_ = new SettingToggleRow(QStringLiteral("bell.badge"), tr("Download Notifications"),
                                        tr("Show notifications when downloads complete"));
  notificationSound_ = new SettingToggleRow(QStringLiteral("speaker.wave.2"), tr("Notification Sound"),
                                            tr("Play sound with notifications"));

  // Both sliders label their value through settingsPercentText.
  const auto percent = [](double value) { return app::settingsPercentText(value); };
  // Transparency runs from kMinimumTransparency to 1.0 and tint from 0.0 to 1.0, both in
  // kSliderStep steps.
  transparency_ = new SettingSliderBlock(QStringLiteral("eye"), tr("App Transparency"),
                                         tr("Adjust the transparency level of the app"),
                                         app::SettingsSheet::kMinimumTransparency, 1.0, app::SettingsSheet::kSliderStep,
                                         percent);
  transparency_->setObjectName(QStringLiteral("transparency"));
  colorTint_ = new SettingSliderBlock(QStringLiteral("paintpalette"), tr("Color Tint"),
                                      tr("Adjust the color intensity of the app"), 0.0, 1.0,
                                      app::SettingsSheet::kSliderStep, percent);
  colorTint_->setObjectName(QStringLiteral("colorTint"));
  auto* resetAppearance = new RowButton(QStringLiteral("arrow.clockwise"), tr("Reset to Default"), nullptr);
  resetAppearance->setObjectName(QStringLiteral("resetAppearance"));

  // These calls fill sections_ and cards_ in this order, and scrollToSection indexes sections_ by
  // the Section value, so reordering them changes which section each value scrolls to. Appearance
  // rows get 16 points between them, the others 12.
  stack->addWidget(makeSection(QStringLiteral("gearshape.2"), SystemColor::blue(), tr("General"), 12,
                               {launchAtStartup_, useSystemTray_, showCompletionWindow_, language_}));
  stack->addWidget(makeSection(QStringLiteral("arrow.down.circle"), SystemColor::green(), tr("Downloads"), 12,
                               {showInMenuBar_, threads}));
  stack->addWidget(makeSection(QStringLiteral("bell"), SystemColor::orange(), tr("Notifications"), 12,
                               {notifications_, notificationSound_}));
  stack->addWidget(makeSection(QStringLiteral("paintbrush"), SystemColor::purple(), tr("Appearance"), 16,
                               {makeThemeBlock(), transparency_, colorTint_, resetAppearance}));
  // The stretch keeps the sections at the top when they are shorter than the viewport.
  stack->addStretch(1);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("settingsScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // Resizable content takes the viewport's width, so with the horizontal bar off, rows never
  // scroll sideways.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setAttribute(Qt::WA_TranslucentBackground);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setWidget(sections);
  sections->setAutoFillBackground(false);  // the sheet's background shows through
  kit::makeThinScrollBar(scroll_->verticalScrollBar());
  column->addWidget(scroll_, 1);

  footer_ = makeFooter();
  column->addWidget(footer_);

  // alignCards reads cards_.front() and the scroll area's widget, so it can only run after the
  // sections exist and setWidget has been called.
  alignCards();

  // The controls write through the sheet.
  connect(launchAtStartup_, &SettingToggleRow::toggled, &sheet_, &app::SettingsSheet::setLaunchAtStartup);
  connect(useSystemTray_, &SettingToggleRow::toggled, &sheet_, &app::SettingsSheet::setUseSystemTray);
  connect(showCompletionWindow_, &SettingToggleRow::toggled, &sheet_, &app::SettingsSheet::setShowCompletionWindow);
  connect(language_, &SettingPickerRow::selected, &sheet_, &app::SettingsSheet::setSelectedLanguage);
  connect(showInMenuBar_, &SettingToggleRow::toggled, &sheet_, &app::SettingsSheet::setShowInMenuBar);
  connect(notifications_, &SettingToggleRow::toggled, &sheet_, &app::SettingsSheet::setNotificationsEnabled);
  connect(notificationSound_, &SettingToggleRow::toggled, &sheet_, &app::SettingsSheet::setNotificationSoundEnabled);
  connect(transparency_, &SettingSliderBlock::moved, &sheet_, &app::SettingsSheet::setAppTransparency);
  connect(colorTint_, &SettingSliderBlock::moved, &sheet_, &app::SettingsSheet::setAppColorTint);
  connect(resetAppearance, &QAbstractButton::clicked, &sheet_, &app::SettingsSheet::resetAppearance);
  // Whatever the sheet reports as changed is read back into every control by refresh, including
  // values that came from other controls or from a reset.
  connect(&sheet_, &app::SettingsSheet::changed, this, &EnhancedSettingsView::refresh);
  connect(&sheet_, &app::SettingsSheet::alertChanged, this, &EnhancedSettingsView::alertChanged);

  // The keyboard: the first switch, then down the rows, then the footer.
  tabOrder_ = {launchAtStartup_->toggle(), useSystemTray_->toggle(), showCompletionWindow_->toggle(),
               language_->picker(), showInMenuBar_->toggle(), notifications_->toggle(), notificationSound_->toggle()};
  for (ThemeCard* card : themeCards_) tabOrder_ << card;
  tabOrder_ << transparency_->slider() << colorTint_->slider() << resetAppearance;
  for (auto* button : footer_->findChildren<QAbstractButton*>()) tabOrder_ << button;
  // Each neighbouring pair is chained, so Qt's own order matches the list; focusNextPrevChild also
  // wraps from the last entry back to the first.
  for (qsizetype i = 1; i < tabOrder_.size(); ++i) setTabOrder(tabOrder_[i - 1], tabOrder_[i]);
  // Focusing the view lands on the first switch; alertChanged also falls back to this proxy when
  // it has no saved focus.
  setFocusProxy(launchAtStartup_->toggle());

  // The overlay comes after the focus proxy is set, because its first sync may already restore
  // focus. refresh then fills every control once.
  addAlertOverlay(animations);
  refresh();
}

EnhancedSettingsView::~EnhancedSettingsView() = default;

QWidget* EnhancedSettingsView::makeHeader() {
  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("header"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(kBarPadding, kBarPadding, kBarPadding, kBarPadding);
  row->setSpacing(12);
  row->addWidget(new kit::SymbolView(QStringLiteral("gear"), kit::symbolSide(24), SystemColor::green(), header));
  row->addWidget(kit::makeLabel(tr("Settings"), kit::systemFont(24, QFont::Bold), SystemColor::primary(), header));
  row->addStretch(1);
  auto* close = new SymbolButton(QStringLiteral("xmark.circle.fill"), 20, SystemColor::secondary(), header);
  close->setObjectName(QStringLiteral("close"));
  close->setAccessibleName(tr("Close"));
  // The header's close button cancels exactly as the footer's Cancel does.
  connect(close, &QAbstractButton::clicked, &sheet_, &app::SettingsSheet::cancel);
  row->addWidget(close);
  return header;
}

QWidget* EnhancedSettingsView::makeFooter() {
  auto* footer = new QWidget(this);
  footer->setObjectName(QStringLiteral("footer"));
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(kBarPadding, kBarPadding, kBarPadding, kBarPadding);
  row->setSpacing(10);
  auto* reset = new LinkButton(tr("Reset to Defaults"), footer);
  reset->setObjectName(QStringLiteral("resetToDefaults"));
  connect(reset, &QAbstractButton::clicked, &sheet_, &app::SettingsSheet::resetToDefaults);
  row->addWidget(reset);
  row->addStretch(1);
  auto* cancel = new kit::Button(tr("Cancel"), kit::Button::Role::secondary, footer);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setCornerRadius(6);
  cancel->setFocusPolicy(Qt::StrongFocus);
  cancel->setCancel(true);
  connect(cancel, &QAbstractButton::clicked, &sheet_, &app::SettingsSheet::cancel);
  row->addWidget(cancel);
  auto* save = new kit::Button(tr("Save"), kit::Button::Role::primary, footer);
  save->setObjectName(QStringLiteral("save"));
  save->setCornerRadius(7);
  save->setPadding(QMargins(18, 8, 18, 8));  // the large control size
  save->setFocusPolicy(Qt::StrongFocus);
  save->setDefault(true);
  connect(save, &QAbstractButton::clicked, &sheet_, &app::SettingsSheet::save);
  row->addWidget(save);
  return footer;
}

// One section: its title line, then a themed card holding the rows with `spacing` points between
// them. The title must stay the layout's first item because alignCards reads it with itemAt(0).
// The card and the section are appended to cards_ and sections_, which refresh, alignCards and
// scrollToSection reach by position.
QWidget* EnhancedSettingsView::makeSection(const QString& symbol, const QColor& color, const QString& title,
                                           int spacing, const std::vector<QWidget*>& rows) {
  auto* section = new QWidget;
  // The section's object name is its translated title.
  section->setObjectName(title);
  auto* stack = new QVBoxLayout(section);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);
  stack->addWidget(titleLine(symbol, color, title, section));
  // The card starts in the theme as currently resolved; refresh changes it when the resolved theme
  // changes.
  auto* card = new ThemeCardBackgroundView(effectiveTheme(), spacing, section);
  for (QWidget* row : rows) card->addRow(row);
  stack->addWidget(card);
  cards_.push_back(card);
  sections_.push_back(section);
  return section;
}

QWidget* EnhancedSettingsView::makeThemeBlock() {
  auto* block = new QWidget;
  auto* stack = new QVBoxLayout(block);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  stack->addWidget(makeHeadingLine(QStringLiteral("paintbrush.fill"), SystemColor::purple(), tr("App Theme"),
                                   tr("Choose your preferred app appearance"), nullptr, block));
  auto* grid = new QGridLayout;
  grid->setSpacing(12);
  // What Auto resolves to right now, passed to every card.
  const AppTheme autoLook = app::ThemeManager::effectiveTheme(AppTheme::auto_);
  int index = 0;
  // The cards fill a three-column grid: index / 3 gives the row and index % 3 the column, so the
  // fifth theme (index 4) sits at row 1, column 1.
  for (AppTheme theme : model::allAppThemes()) {
    auto* card = new ThemeCard(theme, false, autoLook, block);
    card->setObjectName(QStringLiteral("theme") + model::appThemeText(theme));
    // A click only tells the sheet; the highlight follows through changed and refresh. Using the
    // sheet as context ties the connection's life to the sheet.
    connect(card, &QAbstractButton::clicked, &sheet_, [this, theme] { sheet_.selectTheme(theme); });
    grid->addWidget(card, index / 3, index % 3);
    themeCards_.push_back(card);
    ++index;
  }
  // Equal stretch gives the three columns the same width.
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  stack->addLayout(grid);
  return block;
}

void EnhancedSettingsView::addAlertOverlay(const kit::AnimationSwitch& animations) {
  alerts_ = new kit::OverlayHost(animations, this);
  kit::Overlay alert;
  alert.name = kAlertOverlay;
  // Whether the overlay is up depends only on alertUp_, which alertChanged sets around each sync.
  alert.isShown = [this] { return alertUp_; };
  alert.makeContent = [this]() -> QWidget* {
    const app::AlertRequest* request = sheet_.currentAlert();
    // No pending alert means no card.
    if (!request) return nullptr;
    kit::Message message = kit::Message::make({}, {}, request->title, request->text, {}, 300);
    message.icon = QIcon(QStringLiteral(":/icons/dravolin.svg"));
    auto* card = new kit::MessageCard(message);
    card->setObjectName(QStringLiteral("settingsAlertCard"));
    // A negative cancelButton makes the first button the cancel one. For example, a single "OK"
    // with cancelButton -1 is then both default and cancel.
    const int cancel = request->cancelButton >= 0 ? request->cancelButton : 0;
    for (qsizetype i = 0; i < request->buttons.size(); ++i) {
      const int index = static_cast<int>(i);
      auto* button = card->addButton(request->buttons[i], i == 0 ? kit::Button::Role::primary : kit::Button::Role::secondary,
                                     [this, index] { sheet_.answerAlert(index); });
      button->setFocusPolicy(Qt::StrongFocus);
      button->setDefault(i == 0);
      button->setCancel(i == cancel);
      // Focusing the card lands on its first button.
      if (i == 0) card->setFocusProxy(button);
    }
    return card;
  };
  // White-free dimming at alpha 77 of 255, about 30%.
  alert.backdrop = {QColor(0, 0, 0, 77)};
  alert.enter = kit::OverlayTransition::scaleAndFade(0.95, kit::Timing::easeOut(0.2));
  alerts_->add(std::move(alert));
  // The first sync shows an alert that was already pending before the view was built.
  alertChanged();
}

void EnhancedSettingsView::alertChanged() {
  // A new alert replaces the card of the one answered: the old card goes, the new one comes.
  QWidget* focus = QApplication::focusWidget();
  const bool wasUp = alertUp_;
  // Focus is remembered only when no alert was up and it lies inside this view, so the saved
  // widget is a settings control and not an alert button.
  if (!wasUp && focus && isAncestorOf(focus)) focusBeforeAlert_ = focus;
  // Syncing first with false removes any shown card; the second sync builds a fresh card for the
  // current request. When one answered alert is followed by another, the old card goes and the
  // next one comes.
  alertUp_ = false;
  alerts_->sync();
  alertUp_ = sheet_.currentAlert() != nullptr;
  alerts_->sync();
  // When the last alert goes while the view is visible, focus returns to the saved widget. If that
  // widget has been destroyed and the guarded pointer is null, focus goes to the first switch
  // instead.
  if (wasUp && !alertUp_ && isVisible()) {
    QWidget* back = focusBeforeAlert_ ? focusBeforeAlert_.data() : focusProxy();
    if (back) back->setFocus(Qt::OtherFocusReason);
  }
}

QWidget* EnhancedSettingsView::alertCard() const {
  auto* layer = alerts_->layer(kAlertOverlay);
  // Null while the alert has no layer.
  return layer ? layer->content() : nullptr;
}

// Resolves the chosen theme, which may be Auto, to the look actually drawn.
AppTheme EnhancedSettingsView::effectiveTheme() const { return app::ThemeManager::effectiveTheme(sheet_.currentTheme()); }

void EnhancedSettingsView::refresh() {
  launchAtStartup_->setOn(sheet_.launchAtStartup());
  useSystemTray_->setOn(sheet_.useSystemTray());
  showCompletionWindow_->setOn(sheet_.showCompletionWindow());
  language_->setSelection(sheet_.selectedLanguage());
  showInMenuBar_->setOn(sheet_.showInMenuBar());
  notifications_->setOn(sheet_.notificationsEnabled());
  notificationSound_->setOn(sheet_.notificationSoundEnabled());
  transparency_->setValue(sheet_.appTransparency());
  colorTint_->setValue(sheet_.appColorTint());
  const AppTheme current = sheet_.currentTheme();
  // Only the card of the sheet's current theme shows as selected.
  for (ThemeCard* card : themeCards_) card->setSelected(card->theme() == current);
  const AppTheme effective = effectiveTheme();
  // The cards are re-themed only when the resolved look changes. alignCards then runs again, since
  // the margins come from the first card's shadow room.
  if (effective != cards_.front()->effectiveTheme()) {
    for (ThemeCardBackgroundView* card : cards_) card->setEffectiveTheme(effective);
    alignCards();
  }
  // The background is painted from the resolved theme, so it is repainted on every refresh.
  update();
}

void EnhancedSettingsView::alignCards() {
  // The cards' shadows need room beside them: the column's margins leave it, so the cards' edges
  // line up with the titles and lie 20 points from the sheet's sides.
  const QMargins room = cards_.front()->shadowRoom();
  // For example, a shadow room of 6 on the left gives a column margin of 14; the card's visible
  // edge then falls at 14 + 6 = 20, and the title's 6-point margin puts it at 20 as well.
  scroll_->widget()->layout()->setContentsMargins(20 - room.left(), 20, 20 - room.right(), 20);
  for (QWidget* section : sections_) {
    // Item 0 of each section's layout is its title line.
    section->layout()->itemAt(0)->widget()->setContentsMargins(room.left(), 0, room.right(), 0);
  }
}

void EnhancedSettingsView::scrollToSection(Section section) {
  QWidget* target = sections_.at(static_cast<size_t>(section));
  // Activating the layout first makes target->y() current even before the view has been laid out,
  // e.g. before its first show. A section at y 300 with a top margin of 20 scrolls to 280.
  if (scroll_->widget()->layout()) scroll_->widget()->layout()->activate();
  // The column's top padding stays above the title, as above the first section.
  scroll_->verticalScrollBar()->setValue(target->y() - scroll_->widget()->layout()->contentsMargins().top());
}

void EnhancedSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous shows from the window system are ignored, and loaded_ is never reset, so settings
  // load on the first real show only.
  if (event->spontaneous() || loaded_) return;
  loaded_ = true;
  sheet_.loadCurrentSettings();
}

bool EnhancedSettingsView::focusNextPrevChild(bool next) {
  // While an alert is up, Tab is swallowed and focus does not move.
  if (alertUp_) return true;
  const qsizetype count = tabOrder_.size();
  const qsizetype at = tabOrder_.indexOf(QApplication::focusWidget());
  // If focus is on no listed control, Qt's own chain decides.
  if (at < 0 || count == 0) return QWidget::focusNextPrevChild(next);
  for (qsizetype step = 1; step <= count; ++step) {
    // Adding count before the second modulo wraps negative steps. In a list of 10, going back from
    // position 0 gives (-1 % 10 + 10) % 10 = 9, the last entry.
    QWidget* candidate = tabOrder_[((at + (next ? step : -step)) % count + count) % count];
    if (!candidate->isVisible() || !candidate->isEnabled()) continue;
    candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Only controls inside the scrolling column are scrolled into view, with 20 points to spare
    // above and below; the footer's buttons are always visible.
    if (scroll_->widget()->isAncestorOf(candidate)) scroll_->ensureWidgetVisible(candidate, 0, 20);
    return true;
  }
  // If no listed control can take focus, Tab is still consumed and focus stays where it is.
  return true;
}

void EnhancedSettingsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect());
  const QPainterPath shape = kit::roundedRect(bounds, kCorner);
  // The background, bars and divider are clipped to the rounded outline.
  painter.setClipPath(shape);
  paintThemeBackground(painter, bounds, effectiveTheme());
  painter.fillRect(QRectF(header_->geometry()), controlBackground());
  painter.fillRect(QRectF(footer_->geometry()), controlBackground());
  // The divider fills the one-point gap left below the header, in white at alpha 26, about 10%.
  painter.fillRect(QRectF(0, header_->geometry().bottom() + 1, width(), 1), QColor(255, 255, 255, 26));
  painter.setClipping(false);
  painter.setPen(QPen(QColor(255, 255, 255, 26), 1));
  painter.setBrush(Qt::NoBrush);
  // The border is inset by half a point so that its one-point line falls on whole pixels, and it
  // is drawn unclipped so that none of it is cut away.
  painter.drawPath(kit::roundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kCorner));
}

}  // namespace ui
