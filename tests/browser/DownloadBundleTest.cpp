/*
 * Checks how download bundles are recognised and read: which inner extensions exclude a bundle,
 * how the interception switch is read from a JSON suite in the config folder, how each of the two
 * monitors turns an Info.plist dictionary into download details, and the entry test that refuses
 * odd layouts before anything is read. Dictionaries are built by the dict helper, and bundle and
 * list fixtures come from bundletest. TempHome and TempDir give each test its own files, so cases
 * that create links, FIFOs or suites do not touch one another.
 */
#include "browser/DownloadBundle.h"
#include "browser/DownloadBundleEntry.h"
#include "platform/Defaults.h"
#include "platform/InterceptionSwitch.h"
#include "platform/Paths.h"

#include "BundleTestSupport.h"
#include "QtTestSupport.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using browser::DownloadsFolderDownloadInfo;

// innerExtension is the lowercased part after the last dot once ".download" is removed:
// Report.Pdf.download gives pdf, archive.tar.gz.download gives gz, and a name with no inner dot or
// an empty last part (setup, name., the bare .download) gives an empty text, which is never
// excluded.
TEST(DownloadBundle, InnerExtensionDecidesExclusion) {
  const struct {
    const char* name;
    const char* extension;
    bool excluded;
  } cases[] = {
      {"photo.JPG.download", "jpg", true},
      {"archive.tar.gz.download", "gz", false},
      {"setup.download", "", false},
      {"movie.torrent.download", "torrent", true},
      {"main.c.download", "c", true},
      {"Report.Pdf.download", "pdf", true},
      {"installer.dmg.download", "dmg", false},
      {"name..download", "", false},
      {".download", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browser::innerExtension(QString::fromUtf8(c.name)), QLatin1String(c.extension)) << c.name;
    EXPECT_EQ(browser::isExcludedBundleName(QString::fromUtf8(c.name)), c.excluded) << c.name;
  }
  const QStringList& list = browser::excludedInnerExtensions();
  // The list has 44 entries from png first to torrent last; jpg, c, pdf and torrent are in it
  // while gz and dmg are not, per the cases above.
  EXPECT_EQ(list.size(), 44);
  EXPECT_EQ(list.first(), "png");
  EXPECT_EQ(list.last(), "torrent");
}

// The switch is read afresh from the shared suite at every check; only a stored Boolean false
// is off.
TEST(DownloadBundle, InterceptionSwitchIsOffOnlyForAStoredBooleanFalse) {
  testsupport::TempHome home;
  const QString suite = platform::Paths::configDir() + "/group.com.dravolin.downloads.json";
  // Only an exact JSON false turns interception off; the last case shows a false is still honoured
  // after the failing cases, so no earlier result sticks.
  const struct {
    const char* what;
    const char* contents;  // nullptr: no file
    bool enabled;
  } cases[] = {
      {"Boolean false", R"({"enableSafariInterception":false})", false},
      {"Boolean true", R"({"enableSafariInterception":true})", true},
      {"the text false", R"({"enableSafariInterception":"false"})", true},
      {"the number 0", R"({"enableSafariInterception":0})", true},
      {"absent", R"({"other":false})", true},
      {"no suite", nullptr, true},
      {"a suite that does not parse", "{not json", true},
      {"Boolean false again", R"({"enableSafariInterception":false})", false},
  };
  for (const auto& c : cases) {
    // Removing first makes the nullptr case mean no file at all rather than the previous case's
    // contents.
    QFile::remove(suite);
    if (c.contents) testsupport::touch(suite, 0, QByteArray(c.contents));
    EXPECT_EQ(platform::safariInterceptionEnabled(), c.enabled) << c.what;
  }
  // A folder where the suite's file should be: it cannot be read, so interception stays on.
  QFile::remove(suite);
  // mkpath puts a directory at the suite's own path, so the read fails instead of finding no file.
  ASSERT_TRUE(QDir().mkpath(suite));
  EXPECT_TRUE(platform::safariInterceptionEnabled()) << "unreadable suite";
}

// Builds a QVariantMap shaped like a parsed property list; a repeated key keeps the later value
// because QMap::insert replaces.
QVariantMap dict(std::initializer_list<std::pair<const char*, QVariant>> entries) {
  QVariantMap map;
  for (const auto& [key, value] : entries) map.insert(QString::fromLatin1(key), value);
  return map;
}

// The Downloads-folder monitor's reading: which key wins for each field, and a value of another
// type counting as absent. The bundle's name without ".download" is "a.zip".
TEST(DownloadBundle, FolderMonitorReadingFollowsTheKeyOrder) {
  const QString url = QStringLiteral("https://example.com/dir/file.iso?x=1");
  const struct {
    const char* what;
    QVariantMap list;
    std::optional<DownloadsFolderDownloadInfo> expected;
  } cases[] = {
      {"URL only: the name from the URL's last component",
       dict({{"DownloadEntryURL", url}}),
       DownloadsFolderDownloadInfo{url, "file.iso", 0, "", "a.zip"}},
      {"the path's last piece; filename wins over it",
       dict({{"DownloadEntryURL", url}, {"DownloadEntryPath", "/x/file.zip"}, {"filename", "chosen.zip"}}),
       DownloadsFolderDownloadInfo{url, "chosen.zip", 0, "", "a.zip"}},
      {"the path's last piece",
       dict({{"DownloadEntryURL", url}, {"DownloadEntryPath", "/x/file.zip"}}),
       DownloadsFolderDownloadInfo{url, "file.zip", 0, "", "a.zip"}},
      {"the suggested name when there is no filename",
       dict({{"URL", url}, {"NSURLDownloadSuggestedFilename", "suggested.bin"}}),
       DownloadsFolderDownloadInfo{url, "suggested.bin", 0, "", "a.zip"}},
      {"a root URL keeps the bundle's name",
       dict({{"url", "https://example.com/"}}),
       DownloadsFolderDownloadInfo{"https://example.com/", "a.zip", 0, "", "a.zip"}},
      {"a URL without a path keeps the bundle's name",
       dict({{"NSURLDownloadKey", "https://example.com"}}),
       DownloadsFolderDownloadInfo{"https://example.com", "a.zip", 0, "", "a.zip"}},
      {"URL keys in order; a number under the first counts as absent",
       dict({{"DownloadEntryURL", qlonglong(5)}, {"URL", "https://a/1"}, {"url", "https://b/2"}}),
       DownloadsFolderDownloadInfo{"https://a/1", "1", 0, "", "a.zip"}},
      {"an empty first URL fails even with a later one",
       dict({{"DownloadEntryURL", ""}, {"URL", url}}), std::nullopt},
      {"no URL at all", dict({{"DownloadEntryPath", "/x/file.zip"}}), std::nullopt},
      {"sizes in order, a text size counts as absent",
       dict({{"URL", url}, {"DownloadEntryProgressTotalToLoad", "5"}, {"fileSize", qlonglong(7)},
             {"expectedContentLength", qlonglong(9)}}),
       DownloadsFolderDownloadInfo{url, "file.iso", 7, "", "a.zip"}},
      {"only the last size key; a real is not an integer",
       dict({{"URL", url}, {"NSURLDownloadBytesReceived", 3.0}, {"expectedContentLength", qlonglong(1LL << 40)}}),
       DownloadsFolderDownloadInfo{url, "file.iso", 1LL << 40, "", "a.zip"}},
      {"MIME types in order",
       dict({{"URL", url}, {"mimeType", "b/b"}, {"NSURLDownloadMIMEType", "c/c"}}),
       DownloadsFolderDownloadInfo{url, "file.iso", 0, "b/b", "a.zip"}},
      {"every name passes the sanitizer",
       dict({{"URL", url}, {"filename", "../../.bashrc"}}),
       DownloadsFolderDownloadInfo{url, "bashrc", 0, "", "a.zip"}},
      {"a path ending in / gives no name, and the sanitizer's fallback",
       dict({{"URL", url}, {"DownloadEntryPath", "/x/"}}),
       DownloadsFolderDownloadInfo{url, "download", 0, "", "a.zip"}},
      {"a control character in the URL's name is dropped",
       dict({{"URL", "https://example.com/a%0Ab.zip"}}),
       DownloadsFolderDownloadInfo{"https://example.com/a%0Ab.zip", "ab.zip", 0, "", "a.zip"}},
  };
  for (const auto& c : cases) {
    const auto got = browser::extractDownloadInfo(c.list, QStringLiteral("a.zip"));
    // Asserting on presence stops the test before the field checks could dereference an empty
    // optional.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->url, c.expected->url) << c.what;
    EXPECT_EQ(got->fileName, c.expected->fileName) << c.what;
    EXPECT_EQ(got->fileSize, c.expected->fileSize) << c.what;
    EXPECT_EQ(got->contentType, c.expected->contentType) << c.what;
    EXPECT_EQ(got->originalFileName, c.expected->originalFileName) << c.what;
  }
}

// The bundle monitor's reading of the bundle ".../a.zip.download".
TEST(DownloadBundle, BundleMonitorReadingFallsBackForEachField) {
  const QString bundlePath = QStringLiteral("/home/u/Downloads/a.zip.download");
  // A fixed now, years after added, makes a fallback date both predictable and distinguishable
  // from a stored one.
  const QDateTime now = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
  const QDateTime added = QDateTime(QDate(2024, 3, 1), QTime(12, 30, 15), Qt::UTC);

  // full carries every key this monitor reads plus a plain URL key, which must lose to
  // DownloadEntryURL.
  const QVariantMap full = dict({{"DownloadEntryURL", "https://example.com/x.zip"},
                                 {"DownloadEntryPath", "/home/u/Downloads/x/file.zip"},
                                 {"DownloadEntryProgressTotalToLoad", qlonglong(1234)},
                                 {"DownloadEntryIdentifier", "ID-1"},
                                 {"DownloadEntryDateAddedKey", added},
                                 {"URL", "https://ignored.example/"}});
  const auto info = browser::parseInfoPlist(full, bundlePath, now);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->url, "https://example.com/x.zip");
  // The name comes from the last piece of DownloadEntryPath, not from the URL's x.zip.
  EXPECT_EQ(info->fileName, "file.zip");
  EXPECT_EQ(info->fileSize, 1234);
  EXPECT_EQ(info->identifier, "ID-1");
  EXPECT_EQ(info->dateAdded, added);
  // rawDict keeps the whole input, the ignored URL key included.
  EXPECT_EQ(info->rawDict, full);

  // Nothing but the URL: the bundle's name without its extension, size 0, a fresh identifier,
  // the time of parsing.
  const auto bare = browser::parseInfoPlist(dict({{"DownloadEntryURL", "https://example.com/x"}}), bundlePath, now);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->fileName, "a.zip");
  EXPECT_EQ(bare->fileSize, 0);
  // An absent identifier becomes a generated UUID text, so only its validity is checked, not its
  // value.
  EXPECT_FALSE(QUuid::fromString(bare->identifier).isNull()) << bare->identifier.toStdString();
  EXPECT_EQ(bare->dateAdded, now);

  // Values of another type count as absent; names pass the sanitizer.
  const auto typed = browser::parseInfoPlist(dict({{"DownloadEntryURL", "https://example.com/x"},
                                                   {"DownloadEntryPath", "/x/../../evil\x01.sh"},
                                                   {"DownloadEntryProgressTotalToLoad", "99"},
                                                   {"DownloadEntryIdentifier", qlonglong(3)},
                                                   {"DownloadEntryDateAddedKey", "2024-03-01T12:30:15Z"}}),
                                             bundlePath, now);
  ASSERT_TRUE(typed);
  // The path loses its directory pieces and the control character, leaving evil.sh.
  EXPECT_EQ(typed->fileName, "evil.sh");
  EXPECT_EQ(typed->fileSize, 0);
  // A number identifier counts as absent, so a fresh one replaces it rather than the text 3.
  EXPECT_NE(typed->identifier, "3");
  // An ISO date written as text is not a date value, so dateAdded falls back to now.
  EXPECT_EQ(typed->dateAdded, now);

  // Only "DownloadEntryURL" names the URL for this monitor, and it must not be empty.
  for (const QVariantMap& noUrl : {dict({{"URL", "https://example.com/x"}}), dict({{"DownloadEntryURL", ""}}),
                                   dict({{"DownloadEntryURL", qlonglong(1)}})}) {
    EXPECT_FALSE(browser::parseInfoPlist(noUrl, bundlePath, now));
  }
}

// The entry test, before anything is touched: only a real directory named "*.download" whose
// list is a regular file within the cap and parses to a dictionary.
TEST(DownloadBundle, EntryTestTakesOnlyRealBundlesWithAReadableList) {
  testsupport::TempDir dir;
  const QString root = QString::fromStdString(dir.path());
  const QString good = bundletest::bundle(QStringLiteral("binary.zip.download"));
  // QFile::copy does not create missing folders, so the lambda makes the target's parent first,
  // letting a list land inside a folder named like a bundle.
  auto copyList = [&](const QString& from, const QString& to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to);
  };
  const QString goodList = good + "/Info.plist";

  // Layouts to refuse, each with the start of its reason.
  ASSERT_TRUE(bundletest::makeLink(good, root + "/link.zip.download"));
  testsupport::touch(root + "/plain.zip.download", 0);
  ASSERT_TRUE(QFile::copy(goodList, root + "/plain-list.zip.download"));  // a list as a plain file
  // This layout is a proper bundle except for the capital D, so the suffix test is case-sensitive.
  ASSERT_TRUE(copyList(goodList, root + "/wrong.zip.Download/Info.plist"));
  ASSERT_TRUE(QDir().mkpath(root + "/empty.zip.download"));
  ASSERT_TRUE(QDir().mkpath(root + "/listlink.zip.download"));
  ASSERT_TRUE(bundletest::makeLink(goodList, root + "/listlink.zip.download/Info.plist"));
  ASSERT_TRUE(QDir().mkpath(root + "/fifo.zip.download"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/fifo.zip.download/Info.plist").constData(), 0600), 0);
  // Info.plist made as a directory: the list exists but is not a regular file.
  ASSERT_TRUE(QDir().mkpath(root + "/listdir.zip.download/Info.plist"));
  // Three fixture lists that each fail while parsing: one over the 1 MiB cap, one whose dictionary
  // contains itself, one whose top level is an array.
  ASSERT_TRUE(copyList(bundletest::list("cap-over.xml.plist"), root + "/large.zip.download/Info.plist"));
  ASSERT_TRUE(copyList(bundletest::list("self-dict.plist"), root + "/cycle.zip.download/Info.plist"));
  ASSERT_TRUE(copyList(bundletest::list("array-top.binary.plist"), root + "/array.zip.download/Info.plist"));
  ASSERT_TRUE(QDir().mkpath(root + "/contentslink.zip.download"));
  // Contents as a link must be refused even though following it would reach a readable list.
  ASSERT_TRUE(bundletest::makeLink(good, root + "/contentslink.zip.download/Contents"));

  // Reasons are matched by prefix, so any detail after them, such as a parser message, may vary.
  const struct {
    const char* name;
    const char* reason;
  } refused[] = {
      {"link.zip.download", "a symbolic link"},
      {"plain.zip.download", "not a real directory"},
      {"plain-list.zip.download", "not a real directory"},
      {"wrong.zip.Download", "the name does not end in .download"},
      {"missing.zip.download", "nothing at the path"},
      {"empty.zip.download", "no Info.plist"},
      {"listlink.zip.download", "Info.plist: a symbolic link"},
      {"fifo.zip.download", "Info.plist: not a regular file"},
      {"listdir.zip.download", "Info.plist: not a regular file"},
      {"large.zip.download", "Info.plist: larger than 1 MiB"},
      {"cycle.zip.download", "Info.plist: reference cycle"},
      {"array.zip.download", "Info.plist is not a dictionary"},
      {"contentslink.zip.download", "Contents is not a real directory"},
  };
  for (const auto& c : refused) {
    // missing.zip.download is never created, which gives the nothing-at-the-path case.
    const auto check = browser::checkDownloadBundle(root + "/" + c.name);
    EXPECT_FALSE(check.entry) << c.name;
    EXPECT_TRUE(check.error.startsWith(QLatin1String(c.reason))) << c.name << ": " << check.error.toStdString();
  }

  // Bundles plistlib wrote, in either form; the list under Contents only for the folder monitor.
  for (const char* name : {"xml.zip.download", "binary.zip.download"}) {
    // The trailing slash must not change the name: baseName still drops only ".download", e.g.
    // xml.zip.download/ gives xml.zip.
    const auto check = browser::checkDownloadBundle(bundletest::bundle(name) + "/");
    ASSERT_TRUE(check.entry) << name << ": " << check.error.toStdString();
    EXPECT_EQ(check.entry->baseName(), QString::fromLatin1(name).chopped(9));
    const auto folder = check.entry->folderMonitorReading();
    const auto bundle = check.entry->bundleMonitorReading();
    ASSERT_TRUE(folder && bundle) << name;
    EXPECT_EQ(folder->fileName, "Résumé 📄.zip");
    EXPECT_EQ(bundle->fileName, "Résumé 📄.zip");
    EXPECT_EQ(bundle->fileSize, 123456789012);
    // Size and date must match between the XML and binary forms down to the second.
    EXPECT_EQ(bundle->dateAdded.toSecsSinceEpoch(), 1709296215);
  }
  const auto contents = browser::checkDownloadBundle(bundletest::bundle("contents.zip.download"));
  ASSERT_TRUE(contents.entry);
  // listAtTop false marks a list found under Contents rather than at the bundle's top, and such a
  // list feeds the folder monitor only.
  EXPECT_FALSE(contents.entry->listAtTop);
  EXPECT_TRUE(contents.entry->folderMonitorReading());
  EXPECT_FALSE(contents.entry->bundleMonitorReading());

  // A readable list without a URL passes the first part; neither reading takes it.
  const auto noUrl = browser::checkDownloadBundle(bundletest::bundle("nourl.zip.download"));
  ASSERT_TRUE(noUrl.entry);
  // The entry test does not look for a URL, so this bundle passes it and each reading then returns
  // nothing.
  EXPECT_FALSE(noUrl.entry->folderMonitorReading());
  EXPECT_FALSE(noUrl.entry->bundleMonitorReading());
}

}  // namespace
