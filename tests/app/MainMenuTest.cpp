#include "WindowFixture.h"

#include "app/ApplicationShell.h"
#include "app/MenuCommands.h"
#include "app/UpdateManager.h"
#include "ui/kit/MessageCard.h"
#include "ui/main/DownloadManagerWindow.h"
#include "ui/main/EditActions.h"
#include "ui/main/MainMenu.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTimer>

#include <map>
#include <set>

namespace {

using app::MenuCommands::MenuAlert;

QAction* actionNamed(ui::MainWindow& window, const char* name) {
  return window.findChild<QAction*>(QString::fromLatin1(name));
}

// The message box on screen: its title, its text and its buttons, the default first.
std::optional<MenuAlert> shownBox(ui::kit::OverlayHost& overlays) {
  auto* layer = overlays.layer(QStringLiteral("menuAlert"));
  if (!layer) return std::nullopt;
  auto* card = layer->findChild<ui::kit::MessageCard*>();
  if (!card) return std::nullopt;
  MenuAlert box{card->titleLabel()->text(), card->messageLabel()->text(), {}};
  for (auto* button : card->findChildren<ui::kit::Button*>()) box.buttons.prepend(button->text());
  return box;
}

void expectBox(ui::kit::OverlayHost& overlays, const MenuAlert& expected) {
  const auto box = shownBox(overlays);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->message, expected.message);
  EXPECT_EQ(box->informativeText, expected.informativeText);
  EXPECT_EQ(box->buttons, expected.buttons);
  EXPECT_EQ(overlays.shownNames().count(QStringLiteral("menuAlert")), 1);
}

// The menus, their items in order ("-" a separator) and their shortcuts; the Edit menu holds the
// window's own editing actions; no key sequence is bound twice anywhere in the window.
TEST_F(WindowTest, MenuTreeAndShortcuts) {
  open();
  struct Item {
    const char* title;
    const char* keys;
  };
  const std::vector<std::pair<const char*, std::vector<Item>>> expected = {
      {"Dravolin",
       {{"About Dravolin", ""},
        {"Account...", ""},
        {"-", ""},
        {"Check for Updates...", ""},
        {"Update Status", ""},
        {"-", ""},
        {"Safari Extension Status...", "Ctrl+Shift+E"},
        {"-", ""},
        {"Hide Dravolin", "Ctrl+H"},
        {"-", ""},
        {"Quit Dravolin", "Ctrl+Q"}}},
      {"File", {{"New Download", "Ctrl+N"}}},
      {"Edit", {{"Copy", "Ctrl+C"}, {"Paste", "Ctrl+V"}, {"Select All", "Ctrl+A"}}},
      {"Help", {{"Dravolin Help", "Ctrl+?"}, {"Safari Extension Help", ""}, {"Open Safari Extensions", "Ctrl+Alt+S"}}},
  };
  const QList<QAction*> menus = window->menuBar()->actions();
  ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
  for (size_t m = 0; m < expected.size(); ++m) {
    SCOPED_TRACE(expected[m].first);
    EXPECT_EQ(menus[m]->text(), expected[m].first);
    ASSERT_NE(menus[m]->menu(), nullptr);
    const QList<QAction*> items = menus[m]->menu()->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[m].second.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
      const Item& item = expected[m].second[static_cast<size_t>(i)];
      EXPECT_EQ(items[i]->isSeparator() ? QStringLiteral("-") : items[i]->text(), item.title);
      EXPECT_EQ(items[i]->shortcut().toString(QKeySequence::PortableText), item.keys) << item.title;
    }
  }
  const ui::EditActions& editing = content().editActions();
  EXPECT_EQ(menus[2]->menu()->actions(), (QList<QAction*>{editing.copy(), window->pasteAction(), editing.selectAll()}));

  // Every action and shortcut of the window, with a sheet and a message box open as well.
  viewModel->showAddDownload.set(true);
  window->mainMenu().showAboutPanel();
  std::set<QObject*> holders;
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets << window.get();
  for (QWidget* widget : widgets) {
    for (QAction* action : widget->actions()) holders.insert(action);
  }
  for (QAction* action : window->findChildren<QAction*>()) holders.insert(action);
  std::map<QString, std::set<QObject*>> bound;
  for (QObject* holder : holders) {
    for (const QKeySequence& keys : static_cast<QAction*>(holder)->shortcuts()) bound[keys.toString()].insert(holder);
  }
  for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
    for (const QKeySequence& keys : shortcut->keys()) bound[keys.toString()].insert(shortcut);
  }
  bound.erase(QString());
  EXPECT_GE(bound.size(), 9u);
  for (const auto& [keys, owners] : bound) EXPECT_EQ(owners.size(), 1u) << keys.toStdString() << " is bound twice";
}

// Each item, by its shortcut or from the menu, reaches its command.
TEST_F(WindowTest, EachCommandReachesItsOperation) {
  open();
  auto& overlays = content().overlays();
  auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers) { QTest::keyClick(window.get(), key, modifiers); };

  // The message boxes: one at a time, plain text, answered by their buttons or Esc.
  actionNamed(*window, "aboutAction")->trigger();
  expectBox(overlays, app::MenuCommands::aboutAlert());
  EXPECT_EQ(shownBox(overlays)->informativeText.split('\n').size(), 3);
  press(Qt::Key_Question, Qt::ControlModifier);
  expectBox(overlays, app::MenuCommands::helpAlert());
  QTest::keyClick(overlays.layer(QStringLiteral("menuAlert")), Qt::Key_Escape);
  EXPECT_FALSE(window->mainMenu().shownAlert().has_value());
  actionNamed(*window, "updateStatusAction")->trigger();
  expectBox(overlays, app::MenuCommands::updateStatusAlert(program->updates()));
  EXPECT_TRUE(shownBox(overlays)->informativeText.startsWith("Current Version: " + app::UpdateManager::currentVersion()));
  ASSERT_TRUE(clickButton(overlays.layer(QStringLiteral("menuAlert")), QStringLiteral("OK")));
  clock->runPending();
  EXPECT_EQ(overlays.layer(QStringLiteral("menuAlert")), nullptr);

  // The user's update check, against a feed that is refused at once (not https).
  defaults().setString(QStringLiteral("UpdateFeedURL"), QStringLiteral("http://127.0.0.1:9/appcast.xml"));
  QSignalSpy failed(&program->updates(), &app::UpdateManager::checkFailed);
  actionNamed(*window, "checkForUpdatesAction")->trigger();
  EXPECT_EQ(log.count("🔄 User requested manual update check"), 1);
  EXPECT_EQ(failed.count(), 1);

  // New Download asks for the add-download sheet, which the window opens.
  press(Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(viewModel->showAddDownload());
  EXPECT_NE(layer("addDownloadSheet"), nullptr);
  viewModel->showAddDownload.set(false);

  // Both extension-status items show the status now and ask for it once more at the next start.
  const std::pair<const char*, std::function<void()>> statusItems[] = {
      {"Safari Extension Status...", [&] { press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier); }},
      {"Safari Extension Help", [&] { actionNamed(*window, "extensionHelpAction")->trigger(); }},
  };
  for (const auto& [item, choose] : statusItems) {
    SCOPED_TRACE(item);
    content().setShowSafariExtensionStatus(false);
    defaults().setBool(QStringLiteral("ForceShowExtensionStatus"), false);
    choose();
    EXPECT_TRUE(content().showSafariExtensionStatus());
    EXPECT_TRUE(defaults().boolValue(QStringLiteral("ForceShowExtensionStatus")));
  }
  content().setShowSafariExtensionStatus(false);

  // No browser here opens its settings for us: the guide to the extension opens instead.
  press(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  clock->runPending();
  EXPECT_EQ(log.count("Error opening Safari Extensions preferences: "), 1);
  EXPECT_TRUE(viewModel->showSafariExtensionWindow());
  viewModel->showSafariExtensionWindow.set(false);

  press(Qt::Key_H, Qt::ControlModifier);
  EXPECT_TRUE(window->isMinimized());
}

// Quit Dravolin takes the application's one quit path once, whether the window was handed that
// path or falls back to asking the application object to quit.
TEST_F(WindowTest, QuitTakesTheQuitPathOnce) {
  open();
  clock->advance(2500);  // past the start-up steps, so the quit's waits end as soon as their work is done
  for (const bool handed : {true, false}) {
    SCOPED_TRACE(handed ? "handed the quit path" : "asking the application");
    app::ApplicationShell shell;
    shell.start();
    if (handed) window->setQuitAction([&shell] { shell.requestQuit(); });
    int quits = 0;
    const auto counter = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { ++quits; });
    const int before = log.count("✅ Dravolin termination cleanup completed");
    QTimer::singleShot(0, [this] {
      QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
      QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    QObject::disconnect(counter);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(log.count("✅ Dravolin termination cleanup completed") - before, 1);
    window->setQuitAction({});
  }
}

// Ctrl+A selects what the list shows (category and search applied) unless a text field has the
// keyboard, which selects its own text; with a dialog open it waits.
TEST_F(WindowTest, SelectAllFollowsTheFocus) {
  open();
  auto record = [](const char* name, model::DownloadItem::FileType type) {
    return std::make_shared<model::DownloadItem>(QString::fromLatin1(name),
                                                 QStringLiteral("http://127.0.0.1:1/") + name, 1000, type);
  };
  using Type = model::DownloadItem::FileType;
  const model::DownloadList records = {record("holiday.mp4", Type::video), record("holiday-notes.pdf", Type::document),
                                       record("lecture.mp4", Type::video), record("Holiday.mkv", Type::video)};
  viewModel->downloads.set(records);
  viewModel->selectedCategory.set(QStringLiteral("video"));
  viewModel->searchText.set(QStringLiteral("holiday"));
  const QSet<QUuid> visible = {records[0]->id(), records[3]->id()};

  auto* field = new QLineEdit(QStringLiteral("report"));
  content().downloadManagerWindow().toolbarPlace()->layout()->addWidget(field);
  field->show();
  QAction* selectAll = content().editActions().selectAll();
  struct Case {
    const char* name;
    bool focusField;
    bool fromMenu;
    bool dialogOpen;
    QSet<QUuid> selected;
  };
  const Case cases[] = {
      {"the list, by key", false, false, false, visible},
      {"the list, from the menu", false, true, false, visible},
      {"a dialog over the list", false, false, true, {}},
      {"a text field, by key", true, false, false, {}},
      {"a text field, from the menu", true, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    viewModel->selectedDownloadIDs.set({records[1]->id()});
    field->deselect();
    if (c.dialogOpen) window->mainMenu().showHelp();
    if (c.focusField) {
      field->setFocus();
      ASSERT_TRUE(field->hasFocus());
    } else {
      field->clearFocus();
    }
    if (c.fromMenu) {
      selectAll->trigger();
    } else {
      QTest::keyClick(c.focusField ? static_cast<QWidget*>(field) : window.get(), Qt::Key_A, Qt::ControlModifier);
    }
    EXPECT_EQ(viewModel->selectedDownloadIDs(), c.selected.isEmpty() ? QSet<QUuid>{records[1]->id()} : c.selected);
    EXPECT_EQ(field->selectedText(), c.focusField ? "report" : "");
    if (c.dialogOpen) QTest::keyClick(overlays().layer(QStringLiteral("menuAlert")), Qt::Key_Escape);
  }
}

// Ctrl+C copies the focused text field's selection, and nothing otherwise.
TEST_F(WindowTest, CopyTakesTheFocusedFieldsSelection) {
  open();
  QClipboard* clipboard = QGuiApplication::clipboard();
  auto* field = new QLineEdit(QStringLiteral("https://example.org/a.zip"));
  field->setReadOnly(true);  // a field that shows text can still be copied from
  content().downloadManagerWindow().toolbarPlace()->layout()->addWidget(field);
  field->show();

  clipboard->setText(QStringLiteral("before"));
  QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "before") << "nothing has the keyboard: nothing is copied";

  field->setFocus();
  field->setSelection(8, 11);
  content().editActions().copy()->trigger();  // as the Edit menu does
  EXPECT_EQ(clipboard->text(), "example.org");
  field->selectAll();
  QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "https://example.org/a.zip");
}

}  // namespace
