/*
 * Tests the question raised when a started download finds its file already partly present in its
 * save folder. The fixture opens the window and moves the program clock past start-up. Its helpers
 * create a half-done file, start a download on it, and drive the program clock and the event loop
 * together until a condition holds. One test works the dialog with keys and clicks and checks that
 * pending questions queue behind the open one. The other runs real transfers against a local test
 * server and checks, for each answer, the bytes fetched and the final file's hash.
 */
#include "WindowFixture.h"

#include "TestServer.h"
#include "ui/main/UnifiedDownloadDialog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>

namespace {

using model::DownloadItem;
using Status = DownloadItem::Status;

class IncompleteQuestionTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    open();
    clock->advance(2500);  // past the start-up steps
  }
  void TearDown() override {
    // Loops over a copy of the list, because each deleteDownload changes the list that downloads()
    // returns.
    for (const auto& item : model::DownloadList(viewModel->downloads())) viewModel->deleteDownload(item);
    WindowTest::TearDown();
  }
  QString save() const { return QString::fromStdString(home.path()) + "/dl"; }
  // Returns null while no question is open; the tests use that null to mean the question is
  // closed.
  ui::kit::OverlayLayer* question() { return layer("incompleteDownloadQuestion"); }
  QString questionText() {
    auto* overlay = question();
    // Yields an empty string when there is no overlay or it has no label named "message", so text
    // checks fail rather than crash.
    const auto* label = overlay ? overlay->findChild<QLabel*>(QStringLiteral("message")) : nullptr;
    return label ? label->text() : QString();
  }
  // Runs the program's clock and its event loop until `done` holds (at most `seconds` of real time).
  bool runUntil(const std::function<bool()>& done, int seconds = 30) {
    QElapsedTimer waited;
    waited.start();
    // Each pass advances the program clock by 125 ms, then handles events for up to 10 ms. Real
    // elapsed time caps the wait, so the default of 30 allows 30,000 ms however far the program
    // clock has run.
    while (!done() && waited.elapsed() < seconds * 1000) {
      clock->advance(125);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Checks once more after the loop, so a condition met on the last pass still counts as
    // success.
    return done();
  }
  // A record whose file lies half done in its folder, started as a new download.
  model::DownloadItemPtr startWithHalfFile(const QString& name, const QString& url, qint64 size, qint64 onDisk) {
    auto item = std::make_shared<DownloadItem>(name, url, size, DownloadItem::FileType::other);
    item->setSavePath(save());
    // The partial file of onDisk bytes must exist before the start, since starting is what finds
    // it and raises the question.
    testsupport::touch(save() + "/" + name, onDisk);
    viewModel->addDownload(item);
    viewModel->startDownload(item, false);
    // Runs the clock's pending work so any question is already open when the helper returns.
    clock->runPending();
    return item;
  }
};

// The question shows its title, text and answers (a secondary one deepens under the pointer); a
// click beside it answers nothing; Esc cancels
// (the file found stays), Return resumes from the bytes found, and a second question waits until
// the first is answered.
TEST_F(IncompleteQuestionTest, KeysButtonsAndOneQuestionAtATime) {
  // The address points at port 1, so nothing is fetched here. The sizes on disk (1000, 700, 300)
  // tell the three questions apart, and only the first is shown at once.
  const auto first = startWithHalfFile("first.bin", "http://127.0.0.1:1/first.bin", 5000, 1000);
  const auto second = startWithHalfFile("second.bin", "http://127.0.0.1:1/second.bin", 5000, 700);
  const auto third = startWithHalfFile("third.bin", "http://127.0.0.1:1/third.bin", 5000, 300);
  ASSERT_NE(question(), nullptr);
  auto* card = question()->findChild<ui::HeroDialog*>();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("title"))->text(), "Incomplete Download Found");
  EXPECT_EQ(questionText(), "The file 'first.bin' exists but is incomplete (1000 B downloaded). Would you like to resume?");
  EXPECT_EQ(card->primaryButton()->text(), "Resume");
  ASSERT_EQ(card->secondaryButtons().size(), 2);
  EXPECT_EQ(card->secondaryButtons()[0]->text(), "Start Over");
  EXPECT_EQ(card->secondaryButtons()[1]->text(), "Download with New Name");
  EXPECT_EQ(card->cancelButton()->text(), "Cancel");
  QTest::mouseMove(card->secondaryButtons()[1]);
  EXPECT_EQ(card->secondaryButtons()[1]->hover(), 1.0) << "a secondary button deepens under the pointer";
  QTest::mouseMove(card, card->cardRect().topLeft().toPoint() + QPoint(20, 20));
  EXPECT_EQ(card->secondaryButtons()[1]->hover(), 0.0);

  clickBackdrop(question());
  EXPECT_TRUE(viewModel->showIncompleteDownloadQuestion()) << "a click beside the question answers nothing";

  QTest::keyClick(question(), Qt::Key_Escape);
  EXPECT_FALSE(viewModel->findDownload(first->id())) << "Esc cancels the request";
  EXPECT_EQ(QFileInfo(save() + "/first.bin").size(), 1000) << "and keeps the file that was found";
  ASSERT_NE(question(), nullptr) << "the next question opens";
  EXPECT_TRUE(questionText().contains("'second.bin'"));

  // The second question opens only after the first is answered, which is why it is answered here
  // and not sooner.
  QTest::keyClick(question(), Qt::Key_Return);
  EXPECT_TRUE(viewModel->findDownload(second->id()));
  EXPECT_EQ(second->downloadedSize(), 700) << "Return resumes from the bytes found";
  viewModel->deleteDownload(second);

  ASSERT_NE(question(), nullptr);
  EXPECT_TRUE(questionText().contains("'third.bin'"));
  ASSERT_TRUE(clickButton(question(), "Download with New Name"));
  // A new name replaces the old one, and it keeps the original stem followed by an underscore.
  EXPECT_TRUE(third->fileName().startsWith("third_")) << third->fileName().toStdString();
  EXPECT_EQ(question(), nullptr);
  EXPECT_FALSE(viewModel->showIncompleteDownloadQuestion());
}

// Against the test server: a download paused half way leaves its working files; its file found
// half done in the folder raises the question. "Resume" fetches only what is missing, "Start Over"
// fetches everything again, "Cancel" keeps the file; downloads and timers run on while the
// question is open.
TEST_F(IncompleteQuestionTest, AnswersAgainstTheServer) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  // Each round uses its own seed (40, 41, 42). That gives it a distinct name, path and generated
  // body, so request logs and hashes from one round never mix with another.
  constexpr uint64_t kSize = 1'000'000;
  enum class Answer { resume, startOver, cancel };
  int seed = 40;
  for (Answer answer : {Answer::resume, Answer::startOver, Answer::cancel}) {
    const QString name = QStringLiteral("half%1.bin").arg(seed);
    const std::string path = "/" + name.toStdString();
    SCOPED_TRACE(name.toStdString());
    const QString url = QString::fromStdString(server.Url(path + "?size=" + std::to_string(kSize) + "&seed=" +
                                                          std::to_string(seed) + "&rate=150000"));
    auto item = std::make_shared<DownloadItem>(name, url, 0, DownloadItem::FileType::other);
    item->setSavePath(save());
    viewModel->addDownload(item);
    viewModel->startDownload(item, false);
    // Waits until at least a quarter of the body, 250,000 bytes, has arrived before pausing.
    ASSERT_TRUE(runUntil([&] { return item->downloadedSize() >= static_cast<qint64>(kSize / 4); }));
    viewModel->pauseDownload(item);
    const QString state = viewModel->tempDirectoryPath(*item) + "/" + name + ".Dravolinpart.DravolinState";
    ASSERT_TRUE(runUntil([&] { return QFile::exists(state); })) << "the engine keeps its working files";

    // Its file lies half done in the folder; the record comes round again as waiting.
    const qint64 found = item->downloadedSize();
    {
      // Writes the first `found` bytes of the body the server generates for this seed. The file on
      // disk therefore matches what the server sends, so a correct resume ends with the expected
      // hash.
      std::string bytes(static_cast<size_t>(found), '\0');
      testsupport::FillBody(static_cast<uint64_t>(seed), 0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
      QFile file(save() + "/" + name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // Another download runs meanwhile.
    auto other = std::make_shared<DownloadItem>(name + ".other", QString::fromStdString(server.Url(
                                                    "/other" + std::to_string(seed) + "?size=2000000&rate=50000")),
                                                0, DownloadItem::FileType::other);
    other->setSavePath(save());
    viewModel->addDownload(other);
    viewModel->startDownload(other, false);
    // Marks the record waiting and starts it again, so the start meets the half-done file and asks
    // the question.
    item->setStatus(Status::waiting);
    viewModel->startDownload(item, false);
    ASSERT_TRUE(runUntil([&] { return question() != nullptr; }));
    EXPECT_TRUE(questionText().contains(manager::DownloadManagerViewModel::formatBytes(found) + " downloaded"));

    const qint64 otherBefore = other->downloadedSize();
    // Counts the requests made before the wait, so any fetch while the question is open would show
    // as a difference.
    const int requestsBefore = static_cast<int>(server.RequestsFor(path).size());
    EXPECT_TRUE(runUntil([&] { return other->downloadedSize() > otherBefore + 100000; }))
        << "the other download goes on while the question is open";
    EXPECT_NE(question(), nullptr);
    EXPECT_EQ(static_cast<int>(server.RequestsFor(path).size()), requestsBefore) << "nothing is fetched before the answer";

    // Clears the log so the byte counts below cover only the transfer that follows the answer.
    server.ClearLog();
    switch (answer) {
      case Answer::resume: ASSERT_TRUE(clickButton(question(), "Resume")); break;
      case Answer::startOver: ASSERT_TRUE(clickButton(question(), "Start Over")); break;
      case Answer::cancel: ASSERT_TRUE(clickButton(question(), "Cancel")); break;
    }
    EXPECT_EQ(question(), nullptr);
    if (answer == Answer::cancel) {
      EXPECT_FALSE(viewModel->findDownload(item->id()));
      EXPECT_EQ(QFileInfo(save() + "/" + name).size(), found) << "the file found stays";
    } else {
      ASSERT_TRUE(runUntil([&] { return item->status() == Status::completed; })) << DownloadItem::statusText(item->status()).toStdString();
      EXPECT_EQ(testsupport::FileSha256Hex((save() + "/" + name).toStdString()),
                testsupport::BodySha256Hex(static_cast<uint64_t>(seed), kSize));
      uint64_t served = 0;
      bool fromZero = false;
      // Adds up the bytes served for this path across all requests. fromZero records whether any
      // ranged request began at byte 0.
      for (const auto& r : server.RequestsFor(path)) {
        served += r.bytesServed;
        fromZero = fromZero || (r.hasRange && r.rangeStart == 0);
      }
      if (answer == Answer::resume) {
        // For example, with found = 250,000 the limit is 1,000,000 − 125,000 = 875,000 bytes
        // served.
        EXPECT_LE(served, kSize - static_cast<uint64_t>(found) / 2) << "the bytes of the working file are not fetched again";
        EXPECT_FALSE(fromZero);
      } else {
        EXPECT_GE(served, kSize) << "everything is fetched again";
      }
    }
    // Removes the other download so the next round starts with only its own transfers running.
    viewModel->deleteDownload(other);
    ++seed;
  }
}

}  // namespace
