#include "FileSizeLimit.h"
#include "WindowFixture.h"

#include "RecordingOpener.h"
#include "model/DownloadItem.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Button.h"
#include "ui/kit/MessageCard.h"
#include "ui/main/DownloadLimitWarningView.h"
#include "ui/main/UnifiedDownloadDialog.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using manager::DownloadManagerViewModel;
using DialogType = DownloadManagerViewModel::DialogType;
using FileAction = DownloadManagerViewModel::FileAction;

// Asks the conflict question about a download that is running (so that no answer starts it);
// the answers land in `answers`.
void askConflict(DownloadManagerViewModel& vm, DialogType type, std::vector<FileAction>& answers,
                 const QString& fileName = QStringLiteral("movie.mp4")) {
  auto item = std::make_shared<model::DownloadItem>(QStringLiteral("movie.mp4"), QStringLiteral("http://127.0.0.1:1/movie.mp4"),
                                                    1000, model::DownloadItem::FileType::video);
  item->setStatus(model::DownloadItem::Status::downloading);
  vm.unifiedDialogInfo.set(DownloadManagerViewModel::UnifiedDialogInfo{type, fileName, QStringLiteral("1.2 MB"), item});
  vm.unifiedDialogCompletion = [&answers](FileAction action) { answers.push_back(action); };
  vm.showUnifiedDownloadDialog.set(true);
}

QStringList buttonTexts(QWidget* overlay) {
  QStringList texts;
  for (auto* button : overlay->findChildren<ui::kit::Button*>()) texts << button->text();
  return texts;
}

QString labelText(QWidget* overlay, const char* name) {
  const auto* label = overlay->findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->text() : QString();
}

// A click beside the conflict dialog (on the dimmed window or in the room of the card's shadow),
// Esc and Cancel all answer Cancel and close it; Return and a click on the card itself answer
// nothing.
TEST_F(WindowTest, ConflictDialogBackdropAndEscAnswerCancel) {
  open();
  enum class Way { backdrop, besideTheCard, escape, cancelButton };
  for (Way way : {Way::backdrop, Way::besideTheCard, Way::escape, Way::cancelButton}) {
    SCOPED_TRACE(static_cast<int>(way));
    std::vector<FileAction> answers;
    askConflict(*viewModel, DialogType::downloadAlreadyExists, answers);
    auto* dialog = layer("unifiedDownloadDialog");
    ASSERT_NE(dialog, nullptr);
    auto* card = dialog->findChild<ui::HeroDialog*>();
    ASSERT_NE(card, nullptr);
    QTest::keyClick(dialog, Qt::Key_Return);
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->cardRect().center().toPoint());
    EXPECT_TRUE(answers.empty()) << "Return and the card itself answer nothing";
    ASSERT_TRUE(viewModel->showUnifiedDownloadDialog());
    switch (way) {
      case Way::backdrop: clickBackdrop(dialog); break;
      case Way::besideTheCard:
        ASSERT_GT(card->cardRect().top(), 8);
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(card->width() / 2, 4));
        break;
      case Way::escape: QTest::keyClick(dialog, Qt::Key_Escape); break;
      case Way::cancelButton: ASSERT_TRUE(clickButton(dialog, "Cancel")); break;
    }
    EXPECT_EQ(answers, std::vector<FileAction>{FileAction::cancel});
    EXPECT_FALSE(viewModel->showUnifiedDownloadDialog());
    EXPECT_FALSE(viewModel->unifiedDialogInfo().has_value());
    EXPECT_EQ(layer("unifiedDownloadDialog"), nullptr);
  }
}

// Each kind of conflict dialog: its texts and buttons, and each button answering once, through
// its own handler.
TEST_F(WindowTest, ConflictDialogButtonsFollowItsKind) {
  open();
  auto opener = std::make_shared<testsupport::RecordingOpener>();
  viewModel->setFileOpener(opener);
  const struct {
    DialogType type;
    const char* title;
    const char* message;
    QStringList buttons;
    std::vector<FileAction> answers;  // of each button in turn
  } cases[] = {
      {DialogType::fileAlreadyDownloaded, "File Ready", "The file has closely been downloaded and is ready for use.",
       {"Open File", "Download Again", "Cancel"}, {FileAction::skip, FileAction::redownloadNewName, FileAction::cancel}},
      {DialogType::downloadAlreadyExists, "Download Conflict", "A download task for this file is currently in progress.",
       {"Resume", "Download Copy", "Cancel"}, {FileAction::useExisting, FileAction::download, FileAction::cancel}},
      {DialogType::downloadAlreadyExistsComplete, "Download Complete", "You have already downloaded this file successfully.",
       {"Open File", "Show in Folder", "Download Again", "Cancel"},
       {FileAction::skip, FileAction::useExisting, FileAction::download, FileAction::cancel}},
  };
  for (const auto& c : cases) {
    for (qsizetype button = 0; button < c.buttons.size(); ++button) {
      SCOPED_TRACE(std::string(c.title) + " / " + c.buttons[button].toStdString());
      std::vector<FileAction> answers;
      askConflict(*viewModel, c.type, answers);
      auto* dialog = layer("unifiedDownloadDialog");
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(labelText(dialog, "title"), c.title);
      EXPECT_EQ(labelText(dialog, "message"), c.message);
      EXPECT_EQ(buttonTexts(dialog), c.buttons);
      EXPECT_EQ(dialog->findChild<ui::HeroDialog*>()->content().fileSize, QStringLiteral("1.2 MB"));
      ASSERT_TRUE(clickButton(dialog, c.buttons[button]));
      EXPECT_EQ(answers, std::vector<FileAction>{c.answers[static_cast<size_t>(button)]});
      EXPECT_FALSE(viewModel->showUnifiedDownloadDialog());
      EXPECT_FALSE(viewModel->unifiedDialogCompletion);
      EXPECT_EQ(layer("unifiedDownloadDialog"), nullptr);
    }
  }
  // "Open File" opened the file the dialog is about; "Show in Folder" opened nothing.
  EXPECT_EQ(opener->calls.size(), 2);
  // The flag without its request shows nothing.
  viewModel->showUnifiedDownloadDialog.set(true);
  EXPECT_EQ(layer("unifiedDownloadDialog"), nullptr);
}

// Whatever the length of the file name, the pieces of the conflict dialog stand one under the
// other inside the card: the icon group, the title, the name, the size, the message and the
// buttons. The longest names (255 bytes without a space, in CJK, with spaces) wrap or are cut
// within the card's width. In a window of the usual size the card has its full height and the
// icon group its full 140 points; a window at its smallest squeezes the icon group only.
TEST_F(WindowTest, ConflictDialogKeepsItsPiecesApartForAnyName) {
  open();
  const QString longest[] = {
      QString(251, QLatin1Char('a')) + ".zip",
      QString(83, QChar(0x6587)) + "-1.zip",  // 83 characters of three bytes
      QStringLiteral("Annual Meeting Recording ").repeated(11).left(251) + ".mp4",
  };
  for (const QString& name : longest) ASSERT_EQ(name.toUtf8().size(), 255) << name.toStdString();
  for (const bool smallest : {false, true}) {
    window->resize(smallest ? window->minimumSize() : QSize(1000, 700));
    for (DialogType type :
         {DialogType::fileAlreadyDownloaded, DialogType::downloadAlreadyExists, DialogType::downloadAlreadyExistsComplete}) {
      for (const QString& name : {QStringLiteral("movie.mp4"), longest[0], longest[1], longest[2]}) {
        SCOPED_TRACE(QStringLiteral("%1 / %2 / %3").arg(smallest).arg(static_cast<int>(type)).arg(name).toStdString());
        std::vector<FileAction> answers;
        askConflict(*viewModel, type, answers, name);
        auto* dialog = layer("unifiedDownloadDialog");
        ASSERT_NE(dialog, nullptr);
        auto* card = dialog->findChild<QWidget*>(QStringLiteral("card"));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->width(), ui::HeroDialog::kCardWidth);
        QRect above;
        for (const char* piece : {"icon", "title", "fileName", "fileSize", "message", "primary", "secondary1", "cancel"}) {
          SCOPED_TRACE(piece);
          auto* widget = card->findChild<QWidget*>(QString::fromLatin1(piece));
          ASSERT_NE(widget, nullptr);
          const QRect rect(widget->mapTo(card, QPoint(0, 0)), widget->size());
          EXPECT_TRUE(card->rect().contains(rect)) << "leaves the card";
          EXPECT_GE(rect.top(), above.bottom() + 1) << "overlaps the piece above it";
          above = rect;
        }
        if (!smallest) {
          EXPECT_EQ(card->findChild<QWidget*>("icon")->size(), QSize(140, 140));
        }
        ASSERT_TRUE(clickButton(dialog, "Cancel"));
      }
    }
  }
}

// The second secondary button only with its action, the accents, the file icons by type, and a
// long file name cut after two lines.
TEST(ConflictDialogContent, KindsIconsAndLongNames) {
  const auto complete = ui::unifiedDialogContent(DialogType::downloadAlreadyExistsComplete, "a.pdf", std::nullopt, false);
  EXPECT_EQ(complete.secondaries, QStringList{"Show in Folder"}) << "no second button without its action";
  EXPECT_EQ(ui::unifiedDialogContent(DialogType::downloadAlreadyExistsComplete, "a.pdf", std::nullopt, true).secondaries,
            (QStringList{"Show in Folder", "Download Again"}));
  EXPECT_EQ(ui::unifiedDialogContent(DialogType::fileAlreadyDownloaded, "a.pdf", std::nullopt, true).secondaries,
            QStringList{"Download Again"});
  EXPECT_EQ(complete.accent, ui::SystemColor::green());
  EXPECT_EQ(ui::unifiedDialogContent(DialogType::downloadAlreadyExists, "a", {}, false).accent, ui::SystemColor::orange());
  EXPECT_FALSE(complete.returnPressesPrimary);

  // File icons by type from the MIME database; a name without an extension has the generic ones.
  EXPECT_EQ(ui::fileIconNames("report.pdf").value(0), "application-pdf");
  EXPECT_EQ(ui::fileIconNames("movie.mp4").value(1), "video-x-generic");
  EXPECT_EQ(ui::fileIconNames("README"), ui::fileIconNames("data.unknownextension"));
  EXPECT_EQ(ui::fileIconNames("README").value(0), "application-x-generic");
  for (const char* name : {"report.pdf", "README", ""}) {
    EXPECT_EQ(ui::nativeFileIcon(name, 100, 1).size(), QSize(100, 100)) << name;
  }

  const QFont font = ui::kit::systemFont(14, QFont::Medium);
  EXPECT_EQ(ui::wrappedLines("short.pdf", font, 360, 2), QStringList{"short.pdf"});
  const QString longName = QString(200, QLatin1Char('a')) + ".iso";
  const QStringList lines = ui::wrappedLines(longName, font, 360, 2);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
  EXPECT_EQ(ui::wrappedLines("two words", font, QFontMetricsF(font).horizontalAdvance("words") + 2, 2),
            (QStringList{"two", "words"}));
}

// The limit warning closes from its backdrop or "Got it": the card goes first, the flag 0.3 s later.
TEST_F(WindowTest, LimitWarningClosesFromItsBackdropOrGotIt) {
  open();
  runAtTheLimit();
  ASSERT_EQ(program->performance().activeDownloadCount(), 10);
  for (bool backdrop : {true, false}) {
    SCOPED_TRACE(backdrop ? "backdrop" : "Got it");
    viewModel->showDownloadLimitWarning.set(true);
    auto* warning = layer("downloadLimitWarning");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->findChild<ui::DownloadLimitWarningView*>()->activeCountText(), "10");
    QTest::keyClick(warning, Qt::Key_Escape);
    EXPECT_TRUE(viewModel->showDownloadLimitWarning()) << "Esc does not close it";
    if (backdrop) {
      clickBackdrop(warning);
    } else {
      ASSERT_TRUE(clickButton(warning, "Got it"));
    }
    EXPECT_TRUE(viewModel->showDownloadLimitWarning());
    clock->advance(299);
    EXPECT_NE(layer("downloadLimitWarning"), nullptr);
    clock->advance(1);
    EXPECT_FALSE(viewModel->showDownloadLimitWarning());
    EXPECT_EQ(layer("downloadLimitWarning"), nullptr);
  }
}

// A list that could not be written is told in the window, with the reason; "OK" closes the message.
TEST_F(WindowTest, AListThatCouldNotBeSavedIsToldWithItsReason) {
  open();
  {
    testsupport::FileSizeLimit full(1);
    viewModel->addDownload(std::make_shared<model::DownloadItem>("a.bin", "http://127.0.0.1:1/a.bin", 10,
                                                                 model::DownloadItem::FileType::other));
    viewModel->saveDownloads();
    clock->advance(platform::Defaults::kWriteIntervalMs);
  }
  auto* message = layer("listSaveError");
  ASSERT_NE(message, nullptr);
  QStringList texts;
  for (auto* label : message->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Download List Not Saved")) << texts.join(" | ").toStdString();
  EXPECT_TRUE(texts.contains(viewModel->listSaveError())) << texts.join(" | ").toStdString();
  EXPECT_FALSE(viewModel->listSaveError().isEmpty());
  ASSERT_TRUE(clickButton(message, "OK"));
  EXPECT_FALSE(viewModel->showListSaveError());
  EXPECT_EQ(layer("listSaveError"), nullptr);
}

TEST(LimitWarningTexts, FollowTheLanguage) {
  EXPECT_EQ(ui::limitWarningTexts("fr").title, "Limite de Téléchargements Simultanés");
  EXPECT_EQ(ui::limitWarningTexts("fr").maximumLabel, "Maximum:");
  EXPECT_EQ(ui::limitWarningTexts("ar").button, "فهمت");
  for (const char* other : {"en", "de", ""}) EXPECT_EQ(ui::limitWarningTexts(other).button, "Got it");
}

// Sheets close with Esc (their Close) and keep open when the window beside them is clicked; they
// lie above the root view's overlays, and the access alert above everything.
TEST_F(WindowTest, SheetsAndOverlaysStackInOrder) {
  open();
  viewModel->showSettings.set(true);
  auto* settings = layer("settingsSheet");
  ASSERT_NE(settings, nullptr);
  clickBackdrop(settings);
  EXPECT_TRUE(viewModel->showSettings());
  QTest::keyClick(settings, Qt::Key_Escape);
  EXPECT_FALSE(viewModel->showSettings());

  std::vector<FileAction> answers;
  viewModel->showDownloadLimitWarning.set(true);
  askConflict(*viewModel, DialogType::fileAlreadyDownloaded, answers);
  viewModel->showQualitySelection.set(true);
  viewModel->showDiskAccessAlert.set(true);
  EXPECT_EQ(overlays().shownNames(), (QStringList{"downloadLimitWarning", "unifiedDownloadDialog",
                                                  "qualitySelectionSheet", "downloadsAccessAlert"}));
  QWidget* surface = &content();
  auto topAt = [&](QPoint p) {
    QWidget* w = surface->childAt(p);
    while (w && !qobject_cast<ui::kit::OverlayLayer*>(w)) w = w->parentWidget();
    return w;
  };
  EXPECT_EQ(topAt(QPoint(4, 4)), layer("downloadsAccessAlert"));
  viewModel->showDiskAccessAlert.set(false);
  EXPECT_EQ(topAt(QPoint(4, 4)), layer("qualitySelectionSheet"));
  viewModel->showQualitySelection.set(false);
  EXPECT_EQ(topAt(QPoint(4, 4)), layer("unifiedDownloadDialog"));
}

// The access alert comes up only for a Downloads folder that cannot be listed; its Cancel quits.
TEST_F(WindowTest, DownloadsAccessAlertOnlyForAFolderThatCannotBeListed) {
  const QString downloads = QString::fromStdString(home.downloads());
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool alert;
  };
  std::vector<Case> cases{
      {"an ordinary folder", [&] { QDir().mkpath(downloads); }, false},
      {"a missing folder is created", [&] { QDir(downloads).removeRecursively(); }, false},
      {"a file in its place", [&] {
         QDir(downloads).removeRecursively();
         testsupport::touch(downloads);
       }, true},
  };
  if (::geteuid() != 0) {  // mode bits do not stop the superuser
    cases.push_back({"a folder without permissions", [&] {
                       QFile::remove(downloads);
                       QDir().mkpath(downloads);
                       ::chmod(QFile::encodeName(downloads).constData(), 0);
                     }, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    open();
    EXPECT_EQ(layer("downloadsAccessAlert") != nullptr, c.alert);
    if (c.alert) {
      // The desktop has no Full Disk Access and no System Preferences: the alert speaks of the
      // folder's permissions.
      auto* card = layer("downloadsAccessAlert")->findChild<ui::kit::MessageCard*>();
      ASSERT_NE(card, nullptr);
      EXPECT_EQ(card->titleLabel()->text(), "Downloads Folder Access Required");
      EXPECT_EQ(card->messageLabel()->text(),
                "Dravolin requires access to your Downloads folder to download files. Please check the folder's "
                "permissions.");
      int quits = 0;
      window->setQuitAction([&] { ++quits; });
      ASSERT_TRUE(clickButton(layer("downloadsAccessAlert"), "Cancel"));
      EXPECT_EQ(quits, 1) << "Cancel takes the quit path";
      EXPECT_FALSE(viewModel->showDiskAccessAlert());
      EXPECT_EQ(layer("downloadsAccessAlert"), nullptr);
    } else {
      EXPECT_TRUE(QFileInfo(downloads).isDir());
    }
    window.reset();
    viewModel.reset();
  }
  ::chmod(QFile::encodeName(downloads).constData(), 0700);
}

}  // namespace

namespace {

// Waits (bounded) until `done` holds, running the event loop.
bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 60000) {  // a bound for a test gone wrong only
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // as the event loop would
  }
  return done();
}

// With animations on, contents come in as pictures and go out the same way; a flag that drops
// while its overlay is still coming in removes it cleanly.
TEST_F(WindowTest, OverlaysAnimateInAndOut) {
  open();
  ui::kit::setAnimationsSuppressed(false);
  viewModel->showSettings.set(true);
  auto* sheet = layer("settingsSheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->content()->isVisible()) << "a picture of it comes in first";
  ASSERT_TRUE(waitFor([&] { return sheet->content()->isVisible(); }));

  QPointer<ui::kit::OverlayLayer> leaving = sheet;
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_FALSE(viewModel->showSettings());
  EXPECT_EQ(layer("settingsSheet"), nullptr);
  EXPECT_FALSE(leaving.isNull()) << "its picture is still going out";
  EXPECT_TRUE(waitFor([&] { return leaving.isNull(); }));

  std::vector<FileAction> answers;
  askConflict(*viewModel, DialogType::downloadAlreadyExists, answers);
  QPointer<ui::kit::OverlayLayer> dialog = layer("unifiedDownloadDialog");
  ASSERT_FALSE(dialog.isNull());
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_EQ(answers, std::vector<FileAction>{FileAction::cancel});
  EXPECT_TRUE(waitFor([&] { return dialog.isNull(); }));
}

}  // namespace
