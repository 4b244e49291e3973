/*
 * Keeps the settings sheet's state between its widgets and the services that store each value.
 * Every public change runs inside an Operation. When the outermost one ends, runChangeHandlers
 * compares the watched values with those last handled and runs the handler for each that differs.
 * publish then compares the full Values with those last published and emits changed only on a
 * difference. Alerts form a first-in, first-out queue whose front is the one shown.
 */
#include "app/SettingsSheet.h"

#include "app/NotificationManager.h"
#include "app/ThemeManager.h"
#include "manager/DownloadManagerViewModel.h"
#include "model/Settings.h"
#include "platform/Defaults.h"
#include "platform/LaunchAtStartupManager.h"

#include <QJsonArray>
#include <QLocale>
#include <QPointer>

#include <cmath>

namespace app {

using model::AppTheme;

namespace {

// These display names are what "AppLanguage" stores; languageCode maps them to the codes written
// to "AppleLanguages".
const QString kEnglish = QStringLiteral("English");
const QString kArabic = QStringLiteral("العربية");
const QString kFrench = QStringLiteral("Français");

// The language code stored in "AppleLanguages" for a language name ("en" for any other name).
QString languageCode(const QString& language) {
  if (language == kArabic) return QStringLiteral("ar");
  if (language == kFrench) return QStringLiteral("fr");
  return QStringLiteral("en");
}

// The language name for the system's language code ("English" for any other code).
QString languageForCode(const QString& code) {
  if (code == QLatin1String("ar")) return kArabic;
  if (code == QLatin1String("fr")) return kFrench;
  return kEnglish;
}

// Clamps to the transparency floor: 0.1 gives 0.3 and 0.5 stays 0.5. NaN fails the comparison and
// also gives 0.3.
double atLeastMinimum(double value) {
  return value > SettingsSheet::kMinimumTransparency ? value : SettingsSheet::kMinimumTransparency;
}

}  // namespace

// Truncates toward zero: 0.549 gives 54 and -0.019 gives -1. Binary rounding can drop a step,
// since 0.29 * 100 is just under 29 and so gives 28. Infinite or NaN products give 0.
int settingsPercent(double value) {
  const double percent = value * 100;
  if (!std::isfinite(percent)) return 0;
  return static_cast<int>(std::trunc(percent));
}

QString settingsPercentText(double value) { return QString::number(settingsPercent(value)) + QLatin1Char('%'); }

// Every public operation runs inside one: when the outermost ends, the change handlers run for
// what it changed, and the view hears of the new values.
class SettingsSheet::Operation {
 public:
  explicit Operation(SettingsSheet& sheet) : sheet_(sheet) { ++sheet_.operationDepth_; }
  // Only the outermost operation, the one that brings the depth back to 0, runs the handlers.
  // Handlers go before publish, so the view sees any value a handler changed, such as the
  // transparency floor.
  ~Operation() {
    if (--sheet_.operationDepth_ > 0) return;
    sheet_.runChangeHandlers();
    sheet_.publish();
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  SettingsSheet& sheet_;
};

SettingsSheet::SettingsSheet(manager::DownloadManagerViewModel& viewModel, NotificationManager& notifications,
                             ThemeManager& themeManager, platform::LaunchAtStartupManager& launchAtStartup,
                             model::Settings& settings, QObject* parent)
    : QObject(parent),
      viewModel_(viewModel),
      notifications_(notifications),
      themeManager_(themeManager),
      launchAtStartupManager_(launchAtStartup),
      settings_(settings) {
  // Reads only: a stored transparency below the floor is raised in memory here, but it is written
  // back only by loadCurrentSettings.
  launchAtStartup_ = launchAtStartupManager_.isEnabled();
  const auto language = settings_.store().object(QString::fromLatin1(model::keys::appLanguage.name));
  selectedLanguage_ = language && language->isString() ? language->toString() : kEnglish;
  appTransparency_ = atLeastMinimum(storedNumber(model::keys::appTransparency.name, 1.0));
  appColorTint_ = storedNumber(model::keys::appColorTint.name, 0.5);
  // The starting values count as already handled and published, so the first operation reacts only
  // to what changes after construction.
  handled_ = watched();
  published_ = values();

  // Values changed elsewhere while the sheet is up: their handlers run, the view follows.
  const auto followOutside = [this] {
    // Inside an operation, the outermost Operation's destructor will handle the change, so it is
    // skipped here to avoid running the handlers twice.
    if (operationDepth_ > 0) return;
    runChangeHandlers();
    publish();
  };
  // With `this` as context, these connections end when the sheet is destroyed.
  connect(&viewModel_, &manager::DownloadManagerViewModel::changed, this, followOutside);
  connect(&notifications_, &NotificationManager::isEnabledChanged, this, followOutside);
  connect(&notifications_, &NotificationManager::soundEnabledChanged, this, followOutside);
  connect(&themeManager_, &ThemeManager::currentThemeChanged, this, followOutside);
}

SettingsSheet::~SettingsSheet() = default;

const QStringList& SettingsSheet::languages() {
  static const QStringList list{kEnglish, kArabic, kFrench};
  return list;
}

// ---- Values ------------------------------------------------------------------------------------

bool SettingsSheet::useSystemTray() const { return viewModel_.settings().useSystemTray; }
bool SettingsSheet::showCompletionWindow() const { return viewModel_.settings().showCompletionWindow; }
bool SettingsSheet::showInMenuBar() const { return viewModel_.settings().showInMenuBar; }
bool SettingsSheet::notificationsEnabled() const { return notifications_.isEnabled(); }
bool SettingsSheet::notificationSoundEnabled() const { return notifications_.soundEnabled(); }
AppTheme SettingsSheet::currentTheme() const { return themeManager_.currentTheme(); }

SettingsSheet::Values SettingsSheet::values() const {
  Values v;
  v.launchAtStartup = launchAtStartup_;
  v.language = selectedLanguage_;
  v.useSystemTray = useSystemTray();
  v.showCompletionWindow = showCompletionWindow();
  v.showInMenuBar = showInMenuBar();
  v.notifications = notificationsEnabled();
  v.notificationSound = notificationSoundEnabled();
  v.transparency = appTransparency_;
  v.colorTint = appColorTint_;
  v.theme = currentTheme();
  return v;
}

// Not watched: show in menu bar, the two notification switches and the theme. Their setters act
// directly, or the values wait for saveAll.
SettingsSheet::Watched SettingsSheet::watched() const {
  return {launchAtStartup_, useSystemTray(), showCompletionWindow(), selectedLanguage_, appTransparency_, appColorTint_};
}

// A missing value, or one that is not a number (a string, for example), gives `fallback`.
double SettingsSheet::storedNumber(const char* key, double fallback) const {
  const auto stored = settings_.store().object(QString::fromLatin1(key));
  return stored && stored->isDouble() ? stored->toDouble() : fallback;
}

void SettingsSheet::publish() {
  const Values now = values();
  if (published_ == now) return;
  published_ = now;
  emit changed();
}

void SettingsSheet::runChangeHandlers() {
  // While hidden, handled_ is not advanced, so changes made meanwhile are handled when
  // loadCurrentSettings marks the sheet shown.
  if (!shown_) return;
  // Raising the depth makes the handlers' own Operations, such as applyLanguage, only nest. Their
  // changes are picked up by the next round of this loop instead of by recursion.
  ++operationDepth_;
  // A handler may change a watched value again (the transparency floor): its handler runs in turn.
  for (int round = 0; round < 4; ++round) {
    const Watched now = watched();
    if (now == handled_) break;
    const Watched before = handled_;
    // handled_ is updated before the handlers run, so a value a handler changes shows up as a
    // difference in the next round.
    handled_ = now;
    if (now.launchAtStartup != before.launchAtStartup) launchAtStartupManager_.setEnabled(now.launchAtStartup);
    // Both flags save the whole record, so when both changed, saveSettings runs twice.
    if (now.useSystemTray != before.useSystemTray) viewModel_.saveSettings();
    if (now.showCompletionWindow != before.showCompletionWindow) viewModel_.saveSettings();
    if (now.language != before.language) applyLanguage(now.language);
    if (now.transparency != before.transparency) updateTransparency(now.transparency);
    if (now.colorTint != before.colorTint) updateColorTint(now.colorTint);
  }
  --operationDepth_;
}

// ---- Controls ----------------------------------------------------------------------------------

void SettingsSheet::setLaunchAtStartup(bool on) {
  Operation op(*this);
  launchAtStartup_ = on;
}

void SettingsSheet::setSelectedLanguage(const QString& language) {
  Operation op(*this);
  selectedLanguage_ = language;
}

void SettingsSheet::setUseSystemTray(bool on) {
  Operation op(*this);
  viewModel_.settings.modify([on](model::AppSettings& s) { s.useSystemTray = on; });
}

void SettingsSheet::setShowCompletionWindow(bool on) {
  Operation op(*this);
  viewModel_.settings.modify([on](model::AppSettings& s) { s.showCompletionWindow = on; });
}

void SettingsSheet::setShowInMenuBar(bool on) {
  Operation op(*this);
  // Not watched, so this value reaches storage only through saveAll.
  viewModel_.settings.modify([on](model::AppSettings& s) { s.showInMenuBar = on; });
}

void SettingsSheet::setNotificationsEnabled(bool on) {
  Operation op(*this);
  notifications_.setEnabled(on);
  notifications_.saveSettings();
  if (!on) return;
  // A counter rather than a flag, since each switch to on sends its own request and each answer
  // lowers it by one.
  ++awaitingPermission_;
  QPointer<SettingsSheet> self(this);
  // The QPointer drops the answer if the sheet is gone by then. The callback opens no Operation of
  // its own: only a refusal opens one, in handleNotificationPermission.
  notifications_.requestPermission([self](bool granted) {
    if (!self) return;
    --self->awaitingPermission_;
    self->handleNotificationPermission(granted);
    emit self->permissionAnswered();
  });
}

void SettingsSheet::setNotificationSoundEnabled(bool on) {
  Operation op(*this);
  notifications_.setSoundEnabled(on);
}

void SettingsSheet::setAppTransparency(double value) {
  Operation op(*this);
  appTransparency_ = value;
}

void SettingsSheet::setAppColorTint(double value) {
  Operation op(*this);
  appColorTint_ = value;
}

void SettingsSheet::selectTheme(AppTheme theme) {
  Operation op(*this);
  themeManager_.setCurrentTheme(theme);
  // The alert is raised even when `theme` is already the current one.
  showThemeChangeAlert();
}

// ---- Operations --------------------------------------------------------------------------------

void SettingsSheet::loadCurrentSettings() {
  Operation op(*this);
  // shown_ is set inside the operation, so when it ends the handlers run for everything that
  // differs from what was last handled.
  shown_ = true;
  launchAtStartup_ = launchAtStartupManager_.isEnabled();
  const double storedTransparency = storedNumber(model::keys::appTransparency.name, 1.0);
  appTransparency_ = atLeastMinimum(storedTransparency);
  appColorTint_ = storedNumber(model::keys::appColorTint.name, 0.5);
  // The floor is written back only when the stored value is below it. A missing value reads as 1.0
  // and writes nothing.
  if (storedTransparency < kMinimumTransparency) settings_.set(model::keys::appTransparency, kMinimumTransparency);

  const auto theme = settings_.store().object(QString::fromLatin1(model::keys::appTheme.name));
  if (theme && theme->isString()) {
    // A text that names no theme leaves the theme manager as it is.
    if (auto known = model::appThemeFromText(theme->toString())) themeManager_.setCurrentTheme(*known);
  }

  const auto language = settings_.store().object(QString::fromLatin1(model::keys::appLanguage.name));
  if (language && language->isString()) {
    selectedLanguage_ = language->toString();
  } else {
    // With nothing stored, the system language decides, and any code other than ar or fr gives
    // "English". If that differs from the constructor's "English", the end of this operation
    // stores it through applyLanguage and raises the Language Changed alert.
    selectedLanguage_ = languageForCode(QLocale::languageToCode(QLocale().language()));
  }
}

void SettingsSheet::applyLanguage(const QString& language) {
  Operation op(*this);
  settings_.set(model::keys::appLanguage, language);
  // "AppleLanguages" takes a one-element array, for example ["fr"] for "Français".
  settings_.set(model::keys::appleLanguages, QJsonArray{languageCode(language)});
  settings_.store().synchronize();
  showLanguageChangeAlert();
}

void SettingsSheet::updateTransparency(double value) {
  Operation op(*this);
  appTransparency_ = atLeastMinimum(value);
  settings_.set(model::keys::appTransparency, appTransparency_);
  settings_.store().synchronize();
}

void SettingsSheet::updateColorTint(double value) {
  Operation op(*this);
  settings_.set(model::keys::appColorTint, value);
  settings_.store().synchronize();
}

void SettingsSheet::handleNotificationPermission(bool granted) {
  // A grant changes nothing: the switch was already stored as on.
  if (granted) return;
  Operation op(*this);
  refuseNotifications();
}

void SettingsSheet::refuseNotifications() {
  // The alert flag is set first; the switch is then turned off and stored.
  setShowNotificationAlert(true);
  notifications_.setEnabled(false);
  notifications_.saveSettings();
}

void SettingsSheet::resetAppearance() {
  Operation op(*this);
  appTransparency_ = 1.0;
  appColorTint_ = 0.5;
  themeManager_.setCurrentTheme(AppTheme::dark);
  settings_.set(model::keys::appTransparency, appTransparency_);
  settings_.set(model::keys::appColorTint, appColorTint_);
  settings_.store().synchronize();
}

void SettingsSheet::resetToDefaults() {
  Operation op(*this);
  launchAtStartup_ = false;
  selectedLanguage_ = kEnglish;
  // The record's defaults (its theme Auto); stored only by its next store.
  viewModel_.settings.set(model::AppSettings{});
  appTransparency_ = 1.0;
  appColorTint_ = 0.5;
  settings_.set(model::keys::appTransparency, 1.0);
  settings_.set(model::keys::appColorTint, 0.5);
  // The theme manager's Dark is what the sheet and "AppTheme" follow, whatever the record says.
  themeManager_.setCurrentTheme(AppTheme::dark);
  launchAtStartupManager_.setEnabled(false);
  // Called directly, so its alert is raised here, in addition to the language handler at the end
  // of this operation.
  applyLanguage(kEnglish);
  notifications_.setEnabled(true);
  notifications_.setSoundEnabled(true);
  notifications_.saveSettings();
}

void SettingsSheet::saveAll() {
  Operation op(*this);
  viewModel_.saveSettings();
  notifications_.saveSettings();
  // Unlike the update methods, these writes are not followed by synchronize.
  appTransparency_ = atLeastMinimum(appTransparency_);
  settings_.set(model::keys::appTransparency, appTransparency_);
  settings_.set(model::keys::appColorTint, appColorTint_);
}

void SettingsSheet::save() {
  // saveAll's operation, with its handlers and publish, ends while the sheet is still shown, and
  // only then does dismiss hide it.
  saveAll();
  dismiss();
}

void SettingsSheet::cancel() { dismiss(); }

void SettingsSheet::dismiss() {
  // Repeated calls are ignored, so dismissed is emitted once per showing.
  if (!shown_) return;
  shown_ = false;
  const bool hadAlerts = !alerts_.empty();
  // Queued alerts are dropped without running their completions, and the notification alert flag
  // is cleared with them.
  alerts_.clear();
  showNotificationAlert_ = false;
  if (hadAlerts) emit alertChanged();
  emit dismissed();
}

// ---- Alerts ------------------------------------------------------------------------------------

void SettingsSheet::showLanguageChangeAlert() {
  addAlert({tr("Language Changed"), tr("Please restart the app for the language change to take effect."), {tr("OK")}, -1, {}});
}

void SettingsSheet::showThemeChangeAlert() {
  addAlert({tr("Theme Changed"), tr("The theme has been applied. Some changes may require a restart to take full effect."),
            {tr("OK")}, -1, {}});
}

void SettingsSheet::setShowNotificationAlert(bool shown) {
  // The same-value check keeps a second refusal from queuing a second alert while one is up or
  // waiting.
  if (showNotificationAlert_ == shown) return;
  showNotificationAlert_ = shown;
  if (!shown) return;
  // There is no system page to send the user to: the alert says why and offers OK.
  QPointer<SettingsSheet> self(this);
  addAlert({tr("Notification Permission"),
            tr("No notification service answers on this desktop, so download completion alerts cannot be shown."),
            {tr("OK")},
            0,
            [self](int) {
              if (self) self->setShowNotificationAlert(false);
            }});
}

void SettingsSheet::addAlert(AlertRequest alert) {
  alerts_.push_back(std::move(alert));
  // Only a change from empty to one alert changes currentAlert(); later alerts wait behind the
  // front one.
  if (alerts_.size() == 1) emit alertChanged();
}

const AlertRequest* SettingsSheet::currentAlert() const { return alerts_.empty() ? nullptr : &alerts_.front(); }

void SettingsSheet::answerAlert(int index) {
  // Out-of-range answers are ignored: with buttons {"OK"}, index 0 is accepted and index 1 does
  // nothing.
  if (alerts_.empty() || index < 0 || index >= alerts_.front().buttons.size()) return;
  AlertRequest answered = std::move(alerts_.front());
  // The alert is removed before its completion runs, so an alert the completion adds goes behind
  // any that were already waiting.
  alerts_.pop_front();
  if (answered.completion) answered.completion(index);
  emit alertChanged();
}

}  // namespace app
