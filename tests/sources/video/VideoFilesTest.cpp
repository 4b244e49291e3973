// File names of video downloads, cleaned names, and the private cookie files with their deletion.
#include "manager/DownloadManagerViewModel.h"
#include "model/SiteDomains.h"
#include "model/VideoCookieFiles.h"
#include "sources/video/VideoCookies.h"
#include "sources/video/VideoFileNames.h"
#include "sources/video/VideoQualityTexts.h"

#include "QtTestSupport.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using model::DownloadItem;
using namespace sources;

namespace {

model::DownloadItemPtr entry(const QString& name, const QString& savePath) {
  auto item = std::make_shared<DownloadItem>(name, "http://127.0.0.1:1/v", 0, DownloadItem::FileType::video);
  item->setSavePath(savePath);
  return item;
}

int modeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(VideoFileNames, UniqueAgainstTheFolderAndTheList) {
  const QString longTitle = QString(300, QChar(0x00E9));  // 600 bytes in UTF-8
  const struct {
    const char* what;
    QString title, quality;
    QStringList files;                              // present in ~/Downloads
    std::vector<std::pair<QString, QString>> list;  // records: name, save path
    QString expected;
  } cases[] = {
      {"free name", "My Video", "720p", {}, {}, "My Video_ [720p].mp4"},
      {"selector label", "Clip", formatSelectorForHeight(1080), {}, {}, "Clip_ [1080p].mp4"},
      {"file present", "My Video", "720p", {"My Video_ [720p].mp4"}, {}, "My Video_ [720p]_1.mp4"},
      {"file and list entry",
       "My Video", "720p", {"My Video_ [720p].mp4"}, {{"My Video_ [720p]_1.mp4", "~/Downloads"}},
       "My Video_ [720p]_2.mp4"},
      {"a list entry never sends the name back onto a file",
       "V", "hd", {"V_ [HD].mp4", "V_ [HD]_1.mp4"}, {{"V_ [HD]_2.mp4", "~/Downloads"}}, "V_ [HD]_3.mp4"},
      {"entry saved elsewhere", "V", "720p", {}, {{"V_ [720p].mp4", "/elsewhere"}}, "V_ [720p].mp4"},
      {"unsafe title characters", "a/b:c", "720p", {}, {}, "a_b_c_ [720p].mp4"},
      {"title of unsafe characters only", "/:?*|\"<>\\%", "720p", {}, {}, "___________ [720p].mp4"},
      {"unsafe label characters", "V", "a/b", {}, {}, "V_ [A_B].mp4"},
      {"control characters dropped", "a\tb\nc", "720p", {}, {}, "abc_ [720p].mp4"},
  };
  for (const auto& c : cases) {
    testsupport::TempHome home;
    const QString folder = QString::fromStdString(home.downloads());
    for (const QString& f : c.files) testsupport::touch(folder + "/" + f);
    model::DownloadList list;
    for (const auto& [name, save] : c.list) list.push_back(entry(name, save));
    EXPECT_EQ(generateUniqueFilename(c.title, c.quality, list), c.expected) << c.what;
  }

  // A long title is shortened so that every candidate stays one valid name with its label.
  testsupport::TempHome home;
  const QString first = generateUniqueFilename(longTitle, "720p", {});
  EXPECT_LE(first.toUtf8().size(), 255);
  EXPECT_TRUE(first.endsWith("_ [720p].mp4"));
  testsupport::touch(QString::fromStdString(home.downloads()) + "/" + first);
  const QString second = generateUniqueFilename(longTitle, "720p", {});
  EXPECT_LE(second.toUtf8().size(), 255);
  EXPECT_TRUE(second.endsWith("_ [720p]_1.mp4")) << second.toStdString();
}

TEST(VideoFileNames, CleanFilenameKeepsTheLastComponent) {
  const struct {
    const char* name;
    const char* cleaned;
  } cases[] = {{"folder/file.zip", "file.zip"}, {"a/b/", "b"},          {"file.zip", "file.zip"},
               {"", ""},                        {"../../etc/passwd", "passwd"}, {"/", "download"},
               {"..", "download"},              {"dir\\x.bin", "x.bin"},     {"x\ty.zip", "xy.zip"}};
  for (const auto& c : cases) EXPECT_EQ(cleanFilename(c.name), c.cleaned) << c.name;
}

TEST(VideoCookies, NetscapeLinesSkipEmptyBareAndLineBreakingPieces) {
  const QString header = "a=1; b=x=y; ; c;\t d = two words \t;tab=in\tvalue;new\nline=1;cr=1\r;=anon";
  const QString expected =
      "# Netscape HTTP Cookie File\n# This is a generated file! Do not edit.\n\n"
      ".example.org\tTRUE\t/\tFALSE\t0\ta\t1\n"
      ".example.org\tTRUE\t/\tFALSE\t0\tb\tx=y\n"
      ".example.org\tTRUE\t/\tFALSE\t0\td\ttwo words\n"
      ".example.org\tTRUE\t/\tFALSE\t0\t\tanon\n";
  EXPECT_EQ(QString::fromUtf8(netscapeCookieFile(header, "example.org")), expected);
}

TEST(VideoCookies, PrivateFileForTheVideoSiteDeletedOnlyWhenOurs) {
  testsupport::TempHome home;
  const QString path = saveYouTubeCookies("SID=abc; HSID=def");
  ASSERT_FALSE(path.isEmpty());
  const QFileInfo info(path);
  EXPECT_EQ(info.absolutePath(), model::VideoCookieFiles::folder());
  EXPECT_TRUE(info.absolutePath().startsWith(QString::fromStdString(home.path())));
  EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression(
      "^Dravolin_YouTube_Cookies_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.txt$")));
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(modeOf(info.absolutePath()), 0700);
  const QString domain = "." + model::SiteDomains::current().videoSite + "\tTRUE";
  EXPECT_EQ(readAll(path).count(domain), 2);
  EXPECT_NE(saveYouTubeCookies("SID=abc"), path) << "every request gets a file of its own";
  EXPECT_TRUE(QDir(info.absolutePath()).entryList(QDir::Files).filter(".tmp").isEmpty());

  // Only cookie files of the folder itself are deleted.
  const QString stranger = model::VideoCookieFiles::folder() + "/notes.txt";
  const QString outside = QString::fromStdString(home.path()) + "/" + info.fileName();
  testsupport::touch(stranger);
  QFile::copy(path, outside);
  EXPECT_FALSE(model::VideoCookieFiles::remove(stranger));
  EXPECT_FALSE(model::VideoCookieFiles::remove(outside));
  EXPECT_FALSE(model::VideoCookieFiles::remove(model::VideoCookieFiles::folder() + "/../cookies/" + "x.txt"));
  EXPECT_TRUE(testsupport::present(stranger) && testsupport::present(outside));
  EXPECT_TRUE(model::VideoCookieFiles::remove(path));
  EXPECT_FALSE(testsupport::present(path));
}

TEST(VideoCookies, FileGoesAwayWithItsRecord) {
  using manager::DownloadManagerViewModel;
  const struct {
    const char* path;
    std::function<void(DownloadManagerViewModel&, const model::DownloadItemPtr&)> remove;
  } cases[] = {
      {"delete", [](DownloadManagerViewModel& vm, const model::DownloadItemPtr& item) { vm.deleteDownload(item); }},
      {"delete selected",
       [](DownloadManagerViewModel& vm, const model::DownloadItemPtr& item) {
         vm.toggleSelection(item->id());
         vm.deleteSelectedDownloads();
       }},
      {"delete incomplete", [](DownloadManagerViewModel& vm, const model::DownloadItemPtr&) { vm.deleteIncompleteDownloads(); }},
      {"clean all", [](DownloadManagerViewModel& vm, const model::DownloadItemPtr&) { vm.forceCleanDownloadFiles(); }},
  };
  for (const auto& c : cases) {
    testsupport::TempHome home;
    DownloadManagerViewModel vm;
    auto kept = entry("other.mp4", "~/Downloads");
    kept->setCookiesPath(saveYouTubeCookies("a=1"));
    kept->setStatus(DownloadItem::Status::completed);
    auto item = entry("video.mp4", "~/Downloads");
    item->setCookiesPath(saveYouTubeCookies("a=1"));
    item->setStatus(DownloadItem::Status::failed);
    vm.downloads.set({item, kept});
    c.remove(vm, item);
    EXPECT_FALSE(testsupport::present(*item->cookiesPath())) << c.path;
    if (std::string(c.path) != "clean all") {
      EXPECT_TRUE(testsupport::present(*kept->cookiesPath())) << c.path << ": other records keep theirs";
    }
  }
}
