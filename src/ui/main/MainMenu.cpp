/*
 * Builds the main window's menu bar from actions owned by the window, each calling one command of
 * this object or of app::MenuCommands. The About, Help and Update Status boxes are not dialogs:
 * `alert_` holds the box on screen, and an overlay registered with the content view's overlay host
 * reads it through `isShown` and `makeContent`. Because of this, every change to `alert_` is
 * followed by `sync()` so the host adds or removes the card. A button press goes through
 * closeAlert, which clears the state before it hands the button index to the stored answer.
 */
#include "ui/main/MainMenu.h"

#include "app/UpdateManager.h"
#include "manager/DownloadManagerViewModel.h"
#include "platform/BrowserExtensionSettings.h"
#include "platform/Log.h"
#include "ui/kit/MessageCard.h"
#include "ui/kit/OverlayHost.h"
#include "ui/main/ContentView.h"
#include "ui/main/EditActions.h"

#include <QAction>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace ui {

using app::MenuCommands::MenuAlert;

// The identifier handed to the system's extension settings call in openSafariExtensionSettings.
const QString MainMenu::kExtensionIdentifier = QStringLiteral("KOLMARD.Safari-Extensions.Extension");

MainMenu::MainMenu(QMainWindow& window, ContentView& content, manager::DownloadManagerViewModel& viewModel,
                   const app::AppServices& services)
    : QObject(&window), window_(window), content_(content), viewModel_(viewModel), services_(services) {
  // QMainWindow::menuBar creates the bar on first call, so the window always has one to fill here.
  QMenuBar* bar = window_.menuBar();
  bar->setObjectName(QStringLiteral("mainMenu"));

  QMenu* application = bar->addMenu(tr("Dravolin"));
  application->setObjectName(QStringLiteral("applicationMenu"));
  addItem(application, QStringLiteral("aboutAction"), tr("About Dravolin"), {}, [this] { showAboutPanel(); });
  addItem(application, QStringLiteral("accountAction"), tr("Account..."), {},
          [this] { content_.setShowAccountWindow(true); });
  application->addSeparator();
  addItem(application, QStringLiteral("checkForUpdatesAction"), tr("Check for Updates..."), {},
          [this] { checkForUpdates(); });
  addItem(application, QStringLiteral("updateStatusAction"), tr("Update Status"), {}, [this] { showUpdateStatus(); });
  application->addSeparator();
  // "Extension Status" and the Help menu's "Extension Help" run the same command; only this one
  // carries a shortcut, so the sequence is bound once.
  addItem(application, QStringLiteral("extensionStatusAction"), tr("Safari Extension Status..."),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), [] { app::MenuCommands::requestExtensionStatus(); });
  application->addSeparator();
  addItem(application, QStringLiteral("hideAction"), tr("Hide Dravolin"), QKeySequence(Qt::CTRL | Qt::Key_H),
          [this] { hide(); });
  application->addSeparator();
  addItem(application, QStringLiteral("quitAction"), tr("Quit Dravolin"), QKeySequence(Qt::CTRL | Qt::Key_Q),
          [this] { quit(); });

  QMenu* file = bar->addMenu(tr("File"));
  file->setObjectName(QStringLiteral("fileMenu"));
  addItem(file, QStringLiteral("newDownloadAction"), tr("New Download"), QKeySequence(Qt::CTRL | Qt::Key_N),
          [] { app::MenuCommands::newDownload(); });

  // The window's own editing actions: one action per key sequence, dispatching by focus.
  QMenu* edit = bar->addMenu(tr("Edit"));
  edit->setObjectName(QStringLiteral("editMenu"));
  const EditActions& editing = content_.editActions();
  // The content's existing actions are added rather than made through addItem, so Copy, Paste and
  // Select All stay one action each and their shortcuts are not bound a second time.
  edit->addActions({editing.copy(), editing.paste(), editing.selectAll()});

  QMenu* help = bar->addMenu(tr("Help"));
  help->setObjectName(QStringLiteral("helpMenu"));
  addItem(help, QStringLiteral("helpAction"), tr("Dravolin Help"), QKeySequence(Qt::CTRL | Qt::Key_Question),
          [this] { showHelp(); });
  addItem(help, QStringLiteral("extensionHelpAction"), tr("Safari Extension Help"), {},
          [] { app::MenuCommands::requestExtensionStatus(); });
  addItem(help, QStringLiteral("openExtensionsAction"), tr("Open Safari Extensions"),
          QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), [this] { openSafariExtensionSettings(); });

  // The message boxes lie above everything else in the window, as a dialog the user must answer.
  kit::Overlay alert;
  alert.name = QStringLiteral("menuAlert");
  // MainWindow puts the update windows at z 31, just above these boxes.
  alert.z = 30;
  // Both callbacks read `alert_` when the host asks, so after a sync they follow whatever
  // showAlert or closeAlert left there.
  alert.isShown = [this] { return alert_.has_value(); };
  alert.makeContent = [this] { return makeAlert(); };
  alert.backdrop = {QColor(0, 0, 0, 77)};
  // The card enters growing from 95 % of its size while fading in, over 0.2 s eased out; the
  // backdrop is black at alpha 77 of 255.
  alert.enter = kit::OverlayTransition::scaleAndFade(0.95, kit::Timing::easeOut(0.2));
  content_.overlays().add(alert);
}

QMenuBar* MainMenu::menuBar() const { return window_.menuBar(); }

QAction* MainMenu::addItem(QMenu* menu, const QString& name, const QString& title, const QKeySequence& keys,
                           std::function<void()> run) {
  // Parented to the window, so the window owns and deletes the action.
  auto* action = new QAction(title, &window_);
  action->setObjectName(name);
  action->setShortcut(keys);
  // The shortcut fires while any widget of this window has focus, whether or not the menu is open.
  action->setShortcutContext(Qt::WindowShortcut);
  // The command is moved into the slot; with `this` as context, the connection ends when the
  // MainMenu is destroyed.
  connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
  menu->addAction(action);
  // The window holds the action too, so its shortcut works wherever the menu bar is drawn.
  window_.addAction(action);
  return action;
}

// ---- Commands -------------------------------------------------------------------------------

void MainMenu::showAboutPanel() { showAlert(app::MenuCommands::aboutAlert()); }

void MainMenu::showHelp() { showAlert(app::MenuCommands::helpAlert()); }

void MainMenu::checkForUpdates() { app::MenuCommands::checkForUpdates(services_.updates); }

void MainMenu::showUpdateStatus() {
  app::UpdateManager& updates = services_.updates;
  // The answer receives the index of the pressed button, and `updates` is the service object held
  // in `services_`, which lives as long as this menu.
  showAlert(app::MenuCommands::updateStatusAlert(updates),
            [&updates](int button) { app::MenuCommands::answerUpdateStatus(updates, button); });
}

// Hiding the application means minimising its window here.
void MainMenu::hide() { window_.showMinimized(); }

void MainMenu::quit() {
  // Set through setQuitAction; while it is empty, the default request to quit is used.
  if (quit_) {
    quit_();
  } else {
    app::MenuCommands::quit();
  }
}

void MainMenu::openSafariExtensionSettings() {
  platform::BrowserExtensionSettings::showPreferencesForExtension(
      kExtensionIdentifier, this, [this](const std::optional<QString>& error) {
        // The callback gets no error when the settings opened, and does nothing more then.
        if (!error) return;
        platform::dlog(QStringLiteral("Error opening Safari Extensions preferences: ") + *error);
        // No settings page of the system lists browser extensions: the window's guide to
        // installing the extension takes its place.
        viewModel_.showSafariExtensionWindow.set(true);
      });
}

// ---- Message boxes --------------------------------------------------------------------------

void MainMenu::showAlert(const MenuAlert& alert, std::function<void(int)> answer) {
  // A box already on screen is removed and synced first, so the host drops its card before the new
  // one is built; its answer is discarded, never called.
  if (alert_) {
    alert_.reset();
    answer_ = {};
    content_.overlays().sync();
  }
  alert_ = alert;
  answer_ = std::move(answer);
  content_.overlays().sync();
}

void MainMenu::closeAlert(int button) {
  // The answer is taken out before the reset and sync, so an answer that calls showAlert sets
  // fresh state that is not wiped afterwards.
  std::function<void(int)> answer = std::exchange(answer_, {});
  alert_.reset();
  content_.overlays().sync();
  if (answer) answer(button);
}

// An informational box: the program's icon, the title, the text (plain) and the buttons from right
// to left, the first one answering Return and Esc.
QWidget* MainMenu::makeAlert() {
  // The card is 420 wide and shows only the alert's message and informative text.
  kit::Message message = kit::Message::make({}, {}, alert_->message, alert_->informativeText, {}, 420);
  message.icon = QIcon(QStringLiteral(":/icons/dravolin.svg"));
  message.stackedButtons = false;
  auto* card = new kit::MessageCard(message);
  card->setObjectName(QStringLiteral("menuAlertCard"));
  // Buttons are added from the last index to the first; with three buttons they go in as 2, 1, 0,
  // which places button 0 at the right.
  for (int i = static_cast<int>(alert_->buttons.size()) - 1; i >= 0; --i) {
    auto* button = card->addButton(alert_->buttons[i], i == 0 ? kit::Button::Role::primary : kit::Button::Role::secondary,
                                   [this, i] { closeAlert(i); });
    // Only button 0 answers Return and Esc, so both of those keys end in closeAlert(0).
    if (i == 0) {
      button->setDefault(true);
      button->setCancel(true);
    }
  }
  return card;
}

}  // namespace ui
