#include "engine/DravoFileName.h"
#include "platform/FileNames.h"
#include "platform/Paths.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <iterator>
#include <vector>

namespace {

int modeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return st.st_mode & 0777;
}

}  // namespace

TEST(Paths, FoldersLiveUnderTheXdgLocationsWithTheirModes) {
  testsupport::TempHome home;
  const QString root = QString::fromStdString(home.path());
  EXPECT_EQ(platform::Paths::home(), root);
  EXPECT_EQ(platform::Paths::applicationSupport(), root + "/.local/share/Dravolin");
  EXPECT_EQ(modeOf(root + "/.local/share/Dravolin"), 0755);
  EXPECT_EQ(platform::Paths::privateDir(), root + "/.local/share/Dravolin/private");
  EXPECT_EQ(modeOf(root + "/.local/share/Dravolin/private"), 0700);
  EXPECT_EQ(modeOf(platform::Paths::configDir()), 0700);

  EXPECT_FALSE(QFileInfo::exists(root + "/Downloads"));
  EXPECT_EQ(platform::Paths::downloads(), root + "/Downloads");
  EXPECT_TRUE(QFileInfo(root + "/Downloads").isDir()) << "created when missing";
}

TEST(Paths, DownloadsFolderFollowsUserDirs) {
  testsupport::TempHome home;
  const QString root = QString::fromStdString(home.path());
  QDir().mkpath(root + "/.config");
  QFile dirs(root + "/.config/user-dirs.dirs");
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  dirs.close();
  EXPECT_EQ(platform::Paths::downloads(), root + "/Fetched");
  EXPECT_TRUE(QFileInfo(root + "/Fetched").isDir());
}

TEST(Paths, TildeExpansionAndJoiningInsideAFolder) {
  testsupport::TempHome home;
  const QString root = QString::fromStdString(home.path());
  EXPECT_EQ(platform::Paths::expandTilde("~"), root);
  EXPECT_EQ(platform::Paths::expandTilde("~/Downloads/a"), root + "/Downloads/a");
  EXPECT_EQ(platform::Paths::expandTilde("/abs/~/x"), "/abs/~/x");
  EXPECT_EQ(platform::Paths::expandTilde("~other/x"), "~other/x");

  EXPECT_EQ(platform::Paths::joinInside("/d", "file.zip").value(), "/d/file.zip");
  for (const char* bad : {"", ".", "..", "../x", "a/b", "/etc/passwd"}) {
    EXPECT_FALSE(platform::Paths::joinInside("/d", bad).has_value()) << bad;
  }
}

TEST(FileNames, HostileNamesBecomeSafeNames) {
  struct Case {
    QString in;
    QString out;
  };
  const QString longBase(300, QLatin1Char('a'));
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      // Leading dots go (no hidden files); a name of dots alone takes the fallback.
      {"../../.bashrc", "bashrc"},
      {".hidden", "hidden"},
      {"...x.tar.gz", "x.tar.gz"},
      {" . .config ", "config"},
      {"....", "download"},
      {QString(".") + QChar(0x1B) + ".", "download"},
      {QString(300, QLatin1Char('.')) + ".mp4", "mp4"},
      {QString(300, QLatin1Char('.')) + "_1767268800.mp4", "_1767268800.mp4"},
      {"a.b", "a.b"},
      {"name.", "name."},
      {"a/b", "b"},
      {"dir/", "dir"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"%2F..%2F", "%2F..%2F"},  // only decoded by the URL path, never here
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"/", "download"},
      {"  ..  ", "download"},
      {QString("na") + QChar(0) + "me\r\n\t.txt", "name.txt"},
      {QString("a") + QChar(0x85) + QChar(0x7f) + "b", "ab"},
      {"résumé — final.doc", "résumé — final.doc"},
      // Direction controls would make a name read as something else ("invoiceexe.jpg").
      {QString("invoice") + QChar(0x202E) + "gpj.exe", "invoicegpj.exe"},
      {QString("a") + QChar(0x202A) + QChar(0x202B) + QChar(0x202C) + QChar(0x202D) + QChar(0x2066) + QChar(0x2067) +
           QChar(0x2068) + QChar(0x2069) + QChar(0x200E) + QChar(0x200F) + QChar(0x061C) + "b.txt",
       "ab.txt"},
      // Format characters and the line and paragraph separators go anywhere in a name: zero-width
      // ones, the joiner, the byte-order mark, the soft hyphen, the word joiner, a tag, a musical mark.
      {QString("x") + QChar(0x2028) + "y" + QChar(0x2029) + "z.bin", "xyz.bin"},
      {QString("a") + QChar(0x200D) + "b" + QChar(0xFEFF) + "c" + QChar(0x202E) + "d.txt", "abcd.txt"},
      {QString("a") + QChar(0x00AD) + QChar(0x2060) + QChar(0x180E) + QChar(0x0600) + QString::fromUtf8("\U000E0041") +
           QString::fromUtf8("\U0001D173") + "b",
       "ab"},
      // White space at the front counts as a space: with the dots, it goes; what leads nowhere is "download".
      {QChar(0x200B) + QString(".hidden"), "hidden"},
      {QChar(0x00A0) + QString(".bashrc"), "bashrc"},
      {QString(QChar(0x00A0)) + "." + QChar(0x3000) + ".x", "x"},
      {QString(QChar(0x1680)) + QChar(0x2000) + QChar(0x200A) + QChar(0x202F) + QChar(0x205F) + "name", "name"},
      {QString(QChar(0x200B)) + QChar(0x00A0) + "." + QChar(0xFEFF) + QChar(0x3000) + "." + QChar(0x2028) + QChar(0x2029),
       "download"},
      // Their neighbours stay: Arabic letters, a hyphen, an unassigned code point, white space inside.
      {QString::fromUtf8("تقرير.pdf"), QString::fromUtf8("تقرير.pdf")},
      {QString("a") + QChar(0x2010) + QChar(0x2065) + QChar(0x00A0) + QChar(0x3000) + "b",
       QString("a") + QChar(0x2010) + QChar(0x2065) + QChar(0x00A0) + QChar(0x3000) + "b"},
      // White space at the end goes as well, of any kind: an extension never ends in it.
      {QString("tr.bin") + QChar(0x3000), "tr.bin"},
      {QString("a b") + QChar(0x00A0) + QChar(0x2003) + " " + QChar(0x200B) + QChar(0x205F), "a b"},
      {QString("x") + QChar(0x3000) + ".bin" + QChar(0x1680), QString("x") + QChar(0x3000) + ".bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FileNames::sanitize(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(platform::FileNames::sanitize(c.out), c.out) << "sanitized twice: " << c.out.toStdString();
  }

  const QString capped = platform::FileNames::sanitize(longBase + ".tar.gz");
  EXPECT_EQ(capped.toUtf8().size(), 255);
  EXPECT_TRUE(capped.endsWith(".gz"));

  // Multi-byte characters are never split at the cap.
  const QString wide = platform::FileNames::sanitize(QString(200, QChar(0x00E9)) + ".bin");
  EXPECT_LE(wide.toUtf8().size(), 255);
  EXPECT_TRUE(wide.endsWith(".bin"));
  EXPECT_FALSE(wide.contains(QChar::ReplacementCharacter));
}

TEST(FileNames, NameFromAUrlIsDecodedThenSanitized) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://example.com/files/report%20final.pdf?token=abc#frag", "report final.pdf"},
      {"http://example.com/a/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", "passwd"},
      {"http://example.com/", "download"},
      {"http://example.com", "download"},
      {"http://example.com/dir/", "dir"},
      {"http://example.com/%00evil%0A.sh", "evil.sh"},
      {"http://example.com/..", "download"},
      {"http://example.com/d/%2Ehtaccess?x=1", "htaccess"},
      {"http://example.com/d/%E2%80%8B.hidden", "hidden"},
      {"http://example.com/d/%C2%A0.bashrc", "bashrc"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FileNames::fromUrl(c.url).toStdString(), c.name) << c.url;
}

// The engine names a file from a URL itself (dravolin-get); the program takes the engine's bytes as
// UTF-8 or decodes the component with Qt first. Bytes that are not UTF-8 must give the same name in
// every case: as many U+FFFD as Qt's decoder makes, and within the 255-byte cap.
TEST(FileNames, EngineNamesFromUrlsAgreeWithQtsDecoding) {
  const char* components[] = {
      "a%FFb.bin",            // a byte that never occurs in UTF-8
      "name%E2%82",           // a sequence cut by the end
      "%E2%82x.bin",          // a sequence cut by an ASCII character
      "%E2%82%E2%82%AC.txt",  // a cut sequence, then a whole one
      "%F0%9F%98.bin",        // three of four bytes
      "%80%BF.bin",           // continuation bytes alone
      "%C0%AF.bin",           // an overlong "/"
      "%E0%80%AE%E0%80%AE",   // overlong dots
      "%ED%A0%80.bin",        // a surrogate
      "%F4%90%80%80.bin",     // past U+10FFFF
      "%F8%88%80%80%80.bin",  // five bytes
      "%FE%FF%FF%FE.txt",
      "%EF%BF%BE.bin",        // a noncharacter is well-formed
      "%F0%9F%98%80.png",
      "%EF%BB%BFx%FF.bin",
      "%C2%A0%2E%FF.bin",     // what leads the name goes, the replacement stays
  };
  QByteArray longComponent;
  for (int i = 0; i < 100; ++i) longComponent += "%FF";
  longComponent += ".bin";
  std::vector<QByteArray> all(std::begin(components), std::end(components));
  all.push_back(longComponent);
  for (const QByteArray& component : all) {
    const std::string url = "http://example.com/d/" + component.toStdString();
    const QString qt = platform::FileNames::sanitize(QString::fromUtf8(QByteArray::fromPercentEncoding(component)));
    const std::string engine = dravo::FileNameFromURL(url);
    EXPECT_EQ(engine, qt.toStdString()) << url;
    EXPECT_EQ(platform::FileNames::fromUrl(QString::fromStdString(url)), qt) << url;
    EXPECT_LE(engine.size(), 255u) << url;
  }
}
