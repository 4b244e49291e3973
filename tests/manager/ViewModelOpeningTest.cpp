/*
 * Checks how the view model and LaunchSafety treat a downloaded file: byte counts as text, which
 * files count as launchable, and which opener request each open action makes. The opening fixture
 * swaps in a RecordingOpener, so each request is captured as text such as "open <path>" instead of
 * reaching the desktop.
 */
#include "manager/DownloadManagerViewModel.h"

#include "TempHome.h"
#include "QtTestSupport.h"
#include "RecordingOpener.h"
#include "manager/LaunchSafety.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using testsupport::LogCapture;
using testsupport::RecordingOpener;
using testsupport::touch;
using manager::DownloadManagerViewModel;
using model::DownloadItem;
using Status = DownloadItem::Status;

namespace {

// Bands step at powers of 1024 and GB is the top band, so 2000 GB stays in GB. Below 1024,
// negatives included, the count is printed as whole bytes. 1048575 bytes is 1023.999 KB and shows
// as 1024.00 KB, so the band does not move up after rounding.
TEST(FormatBytes, BandsAndRounding) {
  const struct {
    qint64 count;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {-1, "-1 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},
      {1073741823, "1024.00 MB"},
      {1073741824, "1.00 GB"},
      {5 * 1073741824LL, "5.00 GB"},
      {2000LL * 1073741824LL, "2000.00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadManagerViewModel::formatBytes(c.count), c.text) << c.count;
}

// Launchable is decided by extension (.sh, .desktop, .AppImage, .exe, .py), by content for the
// extensionless tool and runme, and by the owner's execute bit for flagged.txt. A missing file is
// judged by its name alone, so missing.desktop counts and missing.mkv does not.
TEST(LaunchSafety, ProgramsScriptsAndLaunchersAreNotOpened) {
  testsupport::TempDir dir;
  const auto at = [&](const char* name) { return QString::fromStdString(dir.file(name)); };
  touch(at("photo.jpg"), 64, QByteArray("\xFF\xD8\xFF\xE0", 4));
  touch(at("report.pdf"), 64, "%PDF-1.4\n");
  touch(at("notes.txt"), 16, "plain words\n");
  touch(at("archive.zip"), 64, QByteArray("PK\x03\x04", 4));
  touch(at("install.sh"), 16, "echo hi\n");
  QByteArray elf(64, '\0');
  elf.replace(0, 7, QByteArray("\x7F" "ELF\x02\x01\x01", 7));
  elf[16] = 2;  // an executable
  touch(at("tool"), 64, elf);
  touch(at("runme"), 32, "#!/usr/bin/env python3\n");
  touch(at("app.desktop"), 32, "[Desktop Entry]\nExec=x\n");
  touch(at("Game.AppImage"), 32);
  touch(at("setup.exe"), 64, "MZ");
  touch(at("page.py"), 16, "print(1)\n");
  touch(at("flagged.txt"), 16, "text\n");
  QFile::setPermissions(at("flagged.txt"), QFile::permissions(at("flagged.txt")) | QFileDevice::ExeOwner);

  const struct {
    const char* name;
    bool launchable;
  } cases[] = {
      {"photo.jpg", false},    {"report.pdf", false},   {"notes.txt", false}, {"archive.zip", false},
      {"install.sh", true},    {"tool", true},          {"runme", true},      {"app.desktop", true},
      {"Game.AppImage", true}, {"setup.exe", true},     {"page.py", true},    {"flagged.txt", true},
      {"missing.desktop", true}, {"missing.mkv", false},
  };
  for (const auto& c : cases) EXPECT_EQ(manager::LaunchSafety::isLaunchable(at(c.name)), c.launchable) << c.name;
}

class ViewModelOpeningTest : public ::testing::Test {
 protected:
  // SetUp runs after the fixture's members are built, so the opener exists when it is handed to
  // the view model.
  void SetUp() override { vm.setFileOpener(opener); }

  model::DownloadItemPtr record(const QString& name, Status status) {
    auto item = std::make_shared<DownloadItem>(name, "http://example.com/" + name, 100, DownloadItem::FileType::other);
    item->setSavePath("~/Downloads");
    item->setStatus(status);
    return item;
  }
  QString downloads() const { return QString::fromStdString(home.downloads()); }

  testsupport::TempHome home;
  DownloadManagerViewModel vm;
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};

// A launchable file is revealed in its folder rather than opened, and opening it leaves its
// execute bits off.
TEST_F(ViewModelOpeningTest, OpenShowsAScriptInItsFolderInsteadOfRunningIt) {
  const QString script = downloads() + "/update.sh";
  touch(script, 32, "#!/bin/sh\ntouch ran\n");
  vm.openDownloadedFile(*record("update.sh", Status::completed));
  EXPECT_EQ(opener->calls, QStringList{"reveal " + script});
  EXPECT_FALSE(QFile::permissions(script) & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
}

TEST_F(ViewModelOpeningTest, OpenOpenWithAndShowInFolder) {
  const QString photo = downloads() + "/photo.jpg";
  touch(photo, 64, QByteArray("\xFF\xD8\xFF\xE0", 4));
  LogCapture log;

  // Expected calls in order: the completed photo is opened, and the missing gone.pdf is still
  // passed to the opener. The paused photo and the open-with on a downloading record make no call,
  // while open-with on a completed file asks for a choice. The folder action reveals an existing
  // file, opens the folder itself when the file is missing, and a name reaching out with ../ makes
  // no call.
  vm.openDownloadedFile(*record("photo.jpg", Status::completed));
  vm.openDownloadedFile(*record("gone.pdf", Status::completed));  // asked all the same
  vm.openDownloadedFile(*record("photo.jpg", Status::paused));
  vm.openWith(*record("photo.jpg", Status::completed));
  vm.openWith(*record("photo.jpg", Status::downloading));
  vm.openFolder(*record("photo.jpg", Status::paused));
  vm.openFolder(*record("gone.pdf", Status::failed));
  vm.openDownloadedFile(*record("../escape.jpg", Status::completed));

  EXPECT_EQ(opener->calls, (QStringList{"open " + photo, "open " + downloads() + "/gone.pdf", "choose " + photo,
                                        "reveal " + photo, "open " + downloads()}));
  // Two lines, although the paused photo opened nothing: the line is written before the status is
  // checked.
  EXPECT_EQ(log.count("📂 Opening file: photo.jpg"), 2);
  EXPECT_EQ(log.count("🔧 Open with: photo.jpg"), 2);
  EXPECT_EQ(log.count("📁 Opening folder: ~/Downloads"), 2);
}

}  // namespace
