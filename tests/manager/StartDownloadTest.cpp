// Starting downloads: the limit of concurrent downloads, existing files and the conflict dialog.
#include "manager/DownloadManagerViewModel.h"

#include "HarnessClient.h"
#include "ManagerTestSupport.h"
#include "QtTestSupport.h"
#include "TempHome.h"
#include "TestServer.h"
#include "app/PerformanceManager.h"
#include "app/Program.h"
#include "model/SiteDomains.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

using manager::DownloadManagerViewModel;
using model::DownloadItem;
using Status = DownloadItem::Status;

namespace {

}  // namespace

// Runs once with 9 records already downloading and once with 10; a start is refused only at 10.
TEST(StartDownload, TheLimitRefusesAtTenAndLetsNinePass) {
  for (int running : {9, 10}) {
    // A fresh bench each round, so one round's records never count in the next.
    managertest::LimitBench bench;
    bench.running(running);
    ASSERT_EQ(bench.count(), running);
    // Paused, so that a refusal has to change its status for the test to see "waiting".
    auto item = bench.add("a.bin", Status::paused);
    // A speed text of "kept" shows that a refused start leaves the text as it was.
    item->setDownloadSpeed("kept");
    // Clears the torrent service's log of starts so only this start can appear in it.
    bench.torrents->started.clear();

    bench.vm->startDownload(item, false);
    // The start's follow-up work is deferred on the clock; runPending runs it before the checks.
    bench.clock->runPending();
    // At 10 the warning is raised, the record waits and nothing reaches the service. At 9 the
    // record starts and brings the count to exactly 10.
    if (running == 10) {
      EXPECT_TRUE(bench.vm->showDownloadLimitWarning());
      EXPECT_EQ(item->status(), Status::waiting) << "a refused start waits for a free place";
      EXPECT_EQ(item->downloadSpeed(), "kept");
      EXPECT_TRUE(bench.torrents->started.isEmpty());
      EXPECT_EQ(bench.count(), 10);
    } else {
      EXPECT_FALSE(bench.vm->showDownloadLimitWarning());
      EXPECT_EQ(item->status(), Status::downloading);
      EXPECT_EQ(bench.torrents->started, QStringList{"a.bin"});
      EXPECT_EQ(bench.count(), 10);
    }
  }
}

TEST(StartDownload, ARefusedRestartNeverShowsAsRunning) {
  managertest::LimitBench bench;
  bench.running(10);
  // The record already reads downloading. A refused start must turn it to waiting, so the running
  // count stays at 10 and the record does not add an 11th.
  auto item = bench.add("b.bin", Status::downloading);  // as a resume leaves it before its delayed restart
  bench.vm->startDownload(item, true);
  EXPECT_EQ(item->status(), Status::waiting);
  EXPECT_EQ(bench.count(), 10);
}

TEST(StartDownload, ExistingFileVerdicts) {
  testsupport::TempHome home;
  app::Program program;
  DownloadManagerViewModel vm;
  const QString save = QString::fromStdString(home.path()) + "/dl";
  // Each case gives the expected size, the bytes on disk (-1 for no file), whether a .control file
  // sits in the temporary folder, and the verdict.
  const struct {
    qint64 expected;
    qint64 onDisk;  // -1: no file
    bool control;
    DownloadManagerViewModel::ExistingFileState state;
  } cases[] = {
      {1000, -1, false, DownloadManagerViewModel::ExistingFileState::notFound},
      {1000, 1000, false, DownloadManagerViewModel::ExistingFileState::complete},
      {0, 1000, false, DownloadManagerViewModel::ExistingFileState::complete},
      {2000, 1000, false, DownloadManagerViewModel::ExistingFileState::incomplete},
      {0, 0, false, DownloadManagerViewModel::ExistingFileState::incomplete},
      {1000, 1000, true, DownloadManagerViewModel::ExistingFileState::incomplete},
  };
  // A number per case gives each case its own file name, so no earlier case's file is seen.
  int n = 0;
  for (const auto& c : cases) {
    const QString name = QString("file%1.bin").arg(n++);
    DownloadItem item(name, "http://example.com/" + name, c.expected, DownloadItem::FileType::other);
    item.setSavePath(save);
    if (c.onDisk >= 0) testsupport::touch(save + "/" + name, c.onDisk);
    // The .control file is looked for in the record's temporary folder, under the file name plus
    // ".control".
    if (c.control) testsupport::touch(vm.tempDirectoryPath(item) + "/" + name + ".control", 1);
    const auto check = vm.checkExistingFiles(item);
    EXPECT_EQ(check.state, c.state) << name.toStdString();
    // The reported size is the bytes found on disk, 0 when there is no file.
    EXPECT_EQ(check.size, std::max<qint64>(c.onDisk, 0)) << name.toStdString();
  }

  // The hidden temporary copy in the temporary folder is looked at before the finished file.
  DownloadItem both("both.bin", "http://example.com/both.bin", 1000, DownloadItem::FileType::other);
  both.setSavePath(save);
  // A hidden ".name.tmp" copy of 300 bytes in the temporary folder wins over the 1000-byte
  // finished file, so 300 is reported.
  testsupport::touch(vm.tempDirectoryPath(both) + "/.both.bin.tmp", 300);
  testsupport::touch(save + "/both.bin", 1000);
  EXPECT_EQ(vm.checkExistingFiles(both).size, 300);
}

// "Download Again" and "Download with New Name" give the record a name of the form
// "name_<seconds>.ext" that fits in 255 bytes with its number and extension whole, that the engine
// keeps as it is (it is its own sanitized form), and that neither a file of its folders nor
// another record of its folder already has: the next second's is taken then.
TEST(StartDownload, ANewNameFitsAndTakesNoOtherFile) {
  managertest::ViewModelBench bench;
  DownloadManagerViewModel& vm = *bench.vm;
  const QString save = bench.path("dl");
  // t is the clock's current second; a new name gets "_" plus t, or a later second if that name is
  // taken.
  const qint64 t = bench.clock->now().toSecsSinceEpoch();
  const auto stamp = [&](qint64 n) { return "_" + QString::number(n); };
  const QString cjk = QString::fromUtf8("\xE5\xAD\x97");  // one character of 3 bytes
  // k is the length of "_<t>"; it is all ASCII, so its characters and bytes are equal.
  const int k = static_cast<int>(stamp(t).size());
  const struct {
    QString name;
    QString renamed;
  } cases[] = {
      {"report.pdf", "report" + stamp(t) + ".pdf"},
      {"README", "README" + stamp(t) + "."},
      {"a.tar.gz", "a.tar" + stamp(t) + ".gz"},
      // 255 bytes before: the name gives way, never inside a character.
      {QString(251, 'a') + ".zip", QString(255 - k - 4, 'a') + stamp(t) + ".zip"},
      {cjk.repeated(83) + ".zip", cjk.repeated((255 - k - 4) / 3) + stamp(t) + ".zip"},
      {cjk.repeated(84) + ".7z", cjk.repeated((255 - k - 3) / 3) + stamp(t) + ".7z"},
      {cjk.repeated(85), cjk.repeated((255 - k - 1) / 3) + stamp(t) + "."},
      {QString(210, 'b') + "." + QString(40, 'e'), QString(255 - k - 41, 'b') + stamp(t) + "." + QString(40, 'e')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    auto item = std::make_shared<DownloadItem>(c.name, "http://127.0.0.1:1/f", 0, DownloadItem::FileType::other);
    item->setSavePath(save);
    vm.downloads.set({item});
    // The action renames the record in place; the new name is read back from the record.
    vm.handleFileAction(DownloadManagerViewModel::FileAction::redownloadNewName, item);
    const QString renamed = item->fileName();
    EXPECT_EQ(renamed, c.renamed);
    EXPECT_LE(renamed.toUtf8().size(), 255);
    // sanitize returns the name unchanged, so the file the engine writes carries the name the
    // record shows.
    EXPECT_EQ(platform::FileNames::sanitize(renamed), renamed) << "the engine writes the file the record names";
  }

  // Taken names: a file of the user's where the finished file goes, a partial file in the
  // temporary folder, another record of the same folder; a record of another folder takes nothing.
  auto item = std::make_shared<DownloadItem>("report.pdf", "http://127.0.0.1:1/f", 0, DownloadItem::FileType::other);
  item->setSavePath(save);
  // "_t+2" is taken by another record saving into the same folder.
  auto sameFolder = std::make_shared<DownloadItem>("report" + stamp(t + 2) + ".pdf", "http://127.0.0.1:1/g", 0,
                                                   DownloadItem::FileType::other);
  sameFolder->setSavePath(save);
  // "_t+3" belongs to a record of another folder, which takes nothing, so it is the name chosen.
  auto elsewhere = std::make_shared<DownloadItem>("report" + stamp(t + 3) + ".pdf", "http://127.0.0.1:1/h", 0,
                                                  DownloadItem::FileType::other);
  elsewhere->setSavePath(bench.path("other"));
  vm.downloads.set({item, sameFolder, elsewhere});
  // "_t" is taken by a user's file where the finished file goes, and "_t+1" by a hidden partial
  // copy in the temporary folder.
  testsupport::touch(save + "/report" + stamp(t) + ".pdf", 7);
  testsupport::touch(vm.tempDirectoryPath(*item) + "/.report" + stamp(t + 1) + ".pdf.tmp", 7);
  vm.handleFileAction(DownloadManagerViewModel::FileAction::redownloadNewName, item);
  EXPECT_EQ(item->fileName(), "report" + stamp(t + 3) + ".pdf");
  // The user's file is left as it was, 7 bytes.
  EXPECT_EQ(QFileInfo(save + "/report" + stamp(t) + ".pdf").size(), 7);
}

// Drives the running program through the harness against a local test server, so dialogs and
// prompts are read as the harness reports them.
TEST(StartDownload, DialogAndPromptThroughTheHarness) {
  testsupport::TempDir dir;
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  const QString home = QString::fromStdString(dir.path());
  const QString save = home + "/dl";
  // The finished file of full size and the incomplete one exist before the program starts.
  testsupport::touch(save + "/done.bin", 5000);
  testsupport::touch(save + "/half.bin", 1000);

  testsupport::HarnessClient harness(home);
  ASSERT_TRUE(harness.start());

  // A finished file of the full size: the "File Ready" dialog, and cancelling keeps the file.
  auto addSized = [&](const std::string& path) {
    auto answer = harness.send({{"cmd", "add"}, {"url", QString::fromStdString(server.Url(path))}, {"savePath", save},
                                {"fileSize", 5000}});
    return answer ? answer->value("id").toString() : QString();
  };
  const QString done = addSized("/done.bin?size=5000");
  QJsonObject dialog;
  // Polls every 20 ms, for at most 60 s, until the program reports a dialog on screen.
  for (const QDeadlineTimer patience(60000); !patience.hasExpired() && !dialog.value("shown").toBool();) {
    dialog = *harness.send({{"cmd", "dialog"}});
    if (!dialog.value("shown").toBool()) QThread::msleep(20);
  }
  ASSERT_TRUE(dialog.value("shown").toBool());
  EXPECT_EQ(dialog.value("type").toString(), "fileAlreadyDownloaded");
  EXPECT_EQ(dialog.value("fileName").toString(), "done.bin");
  // The dialog's size text is the same text formatBytes gives for 5000.
  EXPECT_EQ(dialog.value("fileSize").toString(), DownloadManagerViewModel::formatBytes(5000));
  EXPECT_EQ(dialog.value("id").toString(), done);
  ASSERT_TRUE(harness.send({{"cmd", "dialogAction"}, {"action", "cancel"}})->value("ok").toBool());
  EXPECT_FALSE(harness.record(done).has_value()) << "the request is dropped";
  EXPECT_EQ(QFileInfo(save + "/done.bin").size(), 5000) << "the file that was found stays";

  // An incomplete file: the question is asked; cancelling keeps the file too.
  ASSERT_TRUE(harness.send({{"cmd", "prompt"}, {"answer", "cancel"}})->value("ok").toBool());
  const QString half = addSized("/half.bin?size=5000");
  QJsonArray prompts;
  for (const QDeadlineTimer patience(60000); !patience.hasExpired() && prompts.isEmpty();) {
    prompts = harness.send({{"cmd", "state"}})->value("prompts").toArray();
    if (prompts.isEmpty()) QThread::msleep(20);
  }
  ASSERT_EQ(prompts.size(), 1);
  EXPECT_EQ(prompts[0].toObject().value("message").toString(), "Incomplete Download Found");
  EXPECT_EQ(prompts[0].toObject().value("text").toString(),
            "The file 'half.bin' exists but is incomplete (" + DownloadManagerViewModel::formatBytes(1000) +
                " downloaded). Would you like to resume?");
  // Waits until the cancelled record has left the list.
  for (const QDeadlineTimer patience(60000); !patience.hasExpired() && harness.record(half);) QThread::msleep(20);
  EXPECT_FALSE(harness.record(half).has_value());
  EXPECT_EQ(QFileInfo(save + "/half.bin").size(), 1000);

  // "Start Over": the old file goes and the download runs to the right bytes.
  ASSERT_TRUE(harness.send({{"cmd", "prompt"}, {"answer", "startOver"}})->value("ok").toBool());
  const QString again = addSized("/half.bin?size=5000&seed=4");
  ASSERT_TRUE(harness.waitFor(again, "Completed", 30));
  EXPECT_EQ(testsupport::FileSha256Hex((save + "/half.bin").toStdString()), testsupport::BodySha256Hex(4, 5000));

  // Left open, the question waits for an "answer" command; the record keeps its status meanwhile.
  ASSERT_TRUE(harness.send({{"cmd", "prompt"}, {"answer", "ask"}})->value("ok").toBool());
  testsupport::touch(save + "/open.bin", 700);
  const QString open = addSized("/open.bin?size=5000&seed=5");
  QJsonObject question;
  for (const QDeadlineTimer patience(60000); !patience.hasExpired() && !question.value("shown").toBool();) {
    question = *harness.send({{"cmd", "question"}});
    if (!question.value("shown").toBool()) QThread::msleep(20);
  }
  ASSERT_TRUE(question.value("shown").toBool());
  EXPECT_EQ(question.value("id").toString(), open);
  EXPECT_EQ(question.value("message").toString(), "Incomplete Download Found");
  EXPECT_EQ(question.value("buttons").toArray().size(), 4);
  EXPECT_EQ(harness.record(open)->value("status").toString(), "Downloading");
  // "maybe" is not one of the answers, so it is refused and the question stays open.
  EXPECT_FALSE(harness.send({{"cmd", "answer"}, {"answer", "maybe"}})->value("ok").toBool());
  ASSERT_TRUE(harness.send({{"cmd", "answer"}, {"answer", "resume"}})->value("ok").toBool());
  // After "resume" no question is open, so a second answer is refused.
  EXPECT_FALSE(harness.send({{"cmd", "answer"}, {"answer", "resume"}})->value("ok").toBool()) << "none is open";
  ASSERT_TRUE(harness.waitFor(open, "Completed", 30));
  EXPECT_EQ(testsupport::FileSha256Hex((save + "/open.bin").toStdString()), testsupport::BodySha256Hex(5, 5000));
  // The program quits with exit code 0.
  EXPECT_EQ(harness.quit(), 0);
}

TEST(StartDownload, IncompleteDownloadQuestionsOpenOneAtATimeAndWaitForTheirAnswer) {
  managertest::ViewModelBench bench;
  DownloadManagerViewModel& vm = *bench.vm;
  auto& clock = bench.clock;
  const QString save = bench.path("dl");
  auto make = [&](const QString& name) {
    auto item = std::make_shared<DownloadItem>(name, "http://127.0.0.1:1/" + name, 5000, DownloadItem::FileType::other);
    item->setSavePath(save);
    testsupport::touch(save + "/" + name, 1000);
    return item;
  };
  auto first = make("first.bin");
  auto second = make("second.bin");
  auto third = make("third.bin");
  // The list order is the reverse of the start order below; the questions follow the start order.
  vm.downloads.set({third, second, first});
  // The engine's working files of an earlier attempt, which "Start Over" must not resume from.
  const QString temp = vm.tempDirectoryPath(*first);
  // Leftover working files of an earlier attempt, in the record's temporary folder.
  testsupport::touch(temp + "/first.bin.Dravolinpart", 3000);
  testsupport::touch(temp + "/first.bin.Dravolinpart.DravolinState", 100);

  for (const auto& item : {first, second, third}) vm.startDownload(item, false);
  // The three deferred start checks run: the first opens its question and the other two queue
  // behind it.
  clock->runPending();
  ASSERT_TRUE(vm.showIncompleteDownloadQuestion());
  const auto question = *vm.incompleteDownloadQuestion();
  EXPECT_EQ(question.item, first);
  EXPECT_EQ(question.message, "Incomplete Download Found");
  EXPECT_EQ(question.informativeText, "The file 'first.bin' exists but is incomplete (" +
                                          DownloadManagerViewModel::formatBytes(1000) +
                                          " downloaded). Would you like to resume?");
  EXPECT_EQ(question.buttons, (QStringList{"Resume", "Start Over", "Download with New Name", "Cancel"}));
  EXPECT_EQ(vm.waitingIncompleteDownloadQuestions(), 2u);
  // A minute passes: no question times out and no record changes on its own.
  clock->advance(60000);
  for (const auto& item : {first, second, third}) {
    EXPECT_EQ(item->status(), Status::downloading) << "the record keeps its status while it is asked about";
    EXPECT_TRUE(vm.findDownload(item->id())) << "nothing is decided without an answer";
  }

  // "Start Over" starts from byte 0: the found file and the engine's working files go first.
  vm.answerIncompleteDownloadQuestion(DownloadManagerViewModel::IncompleteAnswer::startOver);
  EXPECT_FALSE(QFileInfo::exists(save + "/first.bin"));
  EXPECT_FALSE(QFileInfo::exists(temp + "/first.bin.Dravolinpart"));
  EXPECT_FALSE(QFileInfo::exists(temp + "/first.bin.Dravolinpart.DravolinState"));
  ASSERT_TRUE(vm.showIncompleteDownloadQuestion());
  EXPECT_EQ(vm.incompleteDownloadQuestion()->item, second) << "the next question opens in order";

  // A record deleted while its question waits takes the question with it.
  vm.deleteDownload(third);
  EXPECT_EQ(vm.waitingIncompleteDownloadQuestions(), 0u);

  // "Cancel" drops the request and keeps the file that was found.
  vm.answerIncompleteDownloadQuestion(DownloadManagerViewModel::IncompleteAnswer::cancel);
  EXPECT_FALSE(vm.showIncompleteDownloadQuestion());
  EXPECT_FALSE(vm.incompleteDownloadQuestion().has_value());
  EXPECT_FALSE(vm.findDownload(second->id()));
  EXPECT_EQ(QFileInfo(save + "/second.bin").size(), 1000);
  // No question is open, so "resume" does nothing and first stays in the list.
  vm.answerIncompleteDownloadQuestion(DownloadManagerViewModel::IncompleteAnswer::resume);  // none open: nothing
  EXPECT_TRUE(vm.findDownload(first->id()));
}

// With the kinds set up here, a torrent record and a video record both end as failed, each with a
// speed text starting "Failed: ".
TEST(StartDownload, KindsWithoutTheirServiceFailCleanly) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  app::Program program;
  DownloadManagerViewModel vm;
  auto torrent = std::make_shared<DownloadItem>("x.torrent", "/tmp/x.torrent", 0, DownloadItem::FileType::torrent);
  torrent->setIsTorrent(true);
  auto video = std::make_shared<DownloadItem>("v.mp4", "https://www.youtube.com/watch?v=abc", 0, DownloadItem::FileType::video);
  video->setIsYouTubeVideo(true);
  vm.downloads.set({torrent, video});
  for (const auto& item : {torrent, video}) {
    vm.startDownload(item, false);
    // Each start's deferred work runs before its status is read.
    clock->runPending();
    EXPECT_EQ(item->status(), Status::failed) << item->fileName().toStdString();
    EXPECT_TRUE(item->downloadSpeed().startsWith("Failed: ")) << item->downloadSpeed().toStdString();
  }
}

namespace {

// Follows every file host's page to one URL.
class FollowingIntake : public manager::IntakeService {
 public:
  // Keeps the one URL every wrapper page resolves to.
  explicit FollowingIntake(QUrl to) : to_(std::move(to)) {}
  void handleNewDownloadNotification(DownloadManagerViewModel&, const QVariantMap&) override {}
  void handleYouTubeDownloadNotification(DownloadManagerViewModel&, const QVariantMap&) override {}
  void checkPendingDownloadsFromExtension(DownloadManagerViewModel&) override {}
  void handlePlistDownload(DownloadManagerViewModel&, const QUrl&, const manager::DownloadInfo&) override {}
  // Answers at once with the stored URL and an empty second value; every other override does
  // nothing.
  void resolveWrapperPage(const QUrl&, ResolveCompletion completion) override { completion(to_, QString()); }
  void resolveYouTubeDirectURL(DownloadManagerViewModel&, const model::DownloadItemPtr&, const QString&,
                               const QString&) override {}

 private:
  QUrl to_;
};

}  // namespace

// A record of a file host's page moves to the URL the page leads to when it starts; its cookie,
// referer and user agent came with the page and stay only where they may go.
TEST(StartDownload, AFileHostPagesHeadersStayWithItsHost) {
  // Cookie, referer and user agent are kept only when the file stays on the page's host with the
  // same scheme. Another host, or https falling to http, clears all three.
  const struct {
    const char* what;
    QString page, file;
    bool kept;
  } cases[] = {
      {"redirect to another host", "http://127.0.0.1:1/download/p", "http://127.0.0.2:1/f.zip", false},
      {"https to http on the same host", "https://127.0.0.1:1/download/p", "http://127.0.0.1:1/f.zip", false},
      {"same host", "http://127.0.0.1:1/download/p", "http://127.0.0.1:1/files/f.zip", true},
  };
  // The current domain settings are saved and put back at the end, since setCurrent changes them
  // for the whole process.
  const model::SiteDomains saved = model::SiteDomains::current();
  model::SiteDomains sites;
  sites.fileHostPrimary = "127.0.0.1";
  model::SiteDomains::setCurrent(sites);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh home, clock and Program; the intake is installed before the view
    // model is made.
    testsupport::TempHome home;
    platform::ScopedManualClock clock;
    app::Program program;
    manager::ManagerServices::shared().setIntake(std::make_unique<FollowingIntake>(QUrl(c.file)));
    DownloadManagerViewModel vm;
    auto item = std::make_shared<DownloadItem>("p", c.page, 0, DownloadItem::FileType::other);
    item->setSavePath(QString::fromStdString(home.path()) + "/dl");
    item->setCookie("c=1");
    item->setReferer("https://r.test/");
    item->setUserAgent("UA");
    vm.downloads.set({item});
    vm.startDownload(item, false);
    // Running the deferred start resolves the page and moves the record to the file URL.
    clock->runPending();
    EXPECT_EQ(item->url(), c.file);
    EXPECT_EQ(item->cookie(), c.kept ? "c=1" : "");
    EXPECT_EQ(item->referer(), c.kept ? "https://r.test/" : "");
    EXPECT_EQ(item->userAgent(), c.kept ? "UA" : "");
    // Deleting the record and running what is pending keeps this case's work from running into the
    // next.
    vm.deleteDownload(item);
    clock->runPending();
  }
  // Restores the shared services after the loop.
  manager::ManagerServices::shared().reset();
  model::SiteDomains::setCurrent(saved);
}
