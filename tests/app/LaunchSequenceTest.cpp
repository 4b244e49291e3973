/*
 * Tests the application delegate's start-up: the order of its launch steps, its timers on a manual
 * clock, the language chosen from the stored preference, the start-up removal of leftover download
 * files, and the buffering of download requests until the download manager claims them.
 * RecordingServices replaces the neighbouring parts with marker lines in the same captured log as
 * the delegate's own messages, and launchSteps filters that log down to the lines that mark steps,
 * so one list shows the order. Each test works under its own TempHome.
 */
#include "QtTestSupport.h"
#include "TempHome.h"

#include "app/LaunchServices.h"
#include "app/MainAppDelegate.h"
#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <QJsonArray>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using testsupport::LogCapture;

// Marks each call of a neighbouring part in the diagnostic lines, so one list shows the order.
class RecordingServices : public app::LaunchServices {
 public:
  // Each override logs a marker in place of its work, so the order check sees when the delegate
  // called it.
  void configureSignIn() override { platform::dlog("@signIn"); }
  QString ensureUUIDConsistency() override {
    platform::dlog("@device");
    // A fixed identifier makes the delegate's device line predictable.
    return QStringLiteral("DEVICE-ID");
  }
  void setupMainMenu() override { platform::dlog("@menu"); }
  void createProcessCleanupManager() override { platform::dlog("@processCleanup"); }
  void ensureTempDirectories() override { platform::dlog("@tempDirectories"); }
  void scheduleBackgroundUpdateCheck() override { platform::dlog("@updateCheck"); }
};

// Keeps only markers and the delegate's own step messages, so other logging does not change the
// compared list.
QStringList launchSteps(const QStringList& lines) {
  QStringList steps;
  for (const QString& line : lines) {
    if (line.startsWith('@') || line.startsWith("✅ Dravolin started") || line.startsWith("🔧 Device UUID") ||
        line.startsWith("🌍") || line.startsWith("🔄 UpdateManager")) {
      steps << line;
    }
  }
  return steps;
}

}  // namespace

TEST(LaunchSequence, RunsItsStepsInOrderAndItsTimersOnTime) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  LogCapture log;
  RecordingServices services;
  app::MainAppDelegate delegate(services);
  // The memory check reads this stub instead of the process: 1536 << 20 bytes is 1536 MiB.
  delegate.memoryManager().readResidentSize = [] { return quint64(1536) << 20; };
  int refreshes = 0;
  QObject observer;
  platform::NotificationCenter::defaultCenter().addObserver(&observer, "RefreshUIAfterLaunch",
                                                            [&](const platform::Notification&) { ++refreshes; });

  // A stored English makes the language line known in advance.
  platform::Defaults::standard().setString("AppLanguage", "English");
  delegate.launch();
  // The start-up clean-up runs on the global pool, so waiting for the pool lets its log line
  // arrive before the checks.
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(launchSteps(log.lines),
            (QStringList{"✅ Dravolin started successfully", "@signIn", "@device",
                         "🔧 Device UUID verified at startup: DEVICE-ID", "🌍 Language set to: English (en)", "@menu",
                         "@processCleanup", "@tempDirectories", "🔄 UpdateManager initialized", "@updateCheck"}));
  EXPECT_TRUE(log.contains("🧹 Cleaning temp files on startup")) << "the start-up clean-up ran on its own thread";

  // "RefreshUIAfterLaunch" at 0.5 s and 2.0 s; the memory check every 300 s from launch.
  const struct {
    int64_t advanceMs;
    int refreshes;
    int memoryChecks;
  } timeline[] = {{499, 0, 0}, {1, 1, 0}, {1499, 1, 0}, {1, 2, 0}, {297999, 2, 0}, {1, 2, 1}, {300000, 2, 2}};
  for (const auto& step : timeline) {
    clock->advance(step.advanceMs);
    EXPECT_EQ(refreshes, step.refreshes) << "at " << clock->monotonicMs() << " ms";
    EXPECT_EQ(log.count("⚡ Performing light memory optimization..."), step.memoryChecks)
        << "at " << clock->monotonicMs() << " ms";
  }

  // A second launch adds no timers: two more seconds bring no new refresh.
  delegate.launch();
  clock->advance(2000);
  EXPECT_EQ(refreshes, 2) << "the launch runs once";
}

TEST(LaunchSequence, PlainServicesCreateTheWorkingFoldersAndKeepTheDeviceIdentifier) {
  testsupport::TempHome home;
  app::LaunchServices services;
  services.ensureTempDirectories();
  for (const QString& folder : {platform::Paths::downloads() + "/.dravolin_temp",
                                platform::Paths::applicationSupport() + "/.dravolin_temp"}) {
    EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
  }
  // The identifier is a valid UUID in upper case, and a second call returns the stored one.
  const QString id = services.ensureUUIDConsistency();
  EXPECT_FALSE(QUuid::fromString(id).isNull());
  EXPECT_EQ(id, id.toUpper());
  EXPECT_EQ(services.ensureUUIDConsistency(), id) << "a stored identifier is kept";
}

TEST(LaunchSequence, LanguageSetting) {
  const struct {
    const char* name;
    std::optional<QJsonValue> appLanguage;
    QJsonValue appleLanguages;  // after the step; the store starts with ["de"]
  } cases[] = {
      {"none stored", std::nullopt, QJsonArray{"de"}},
      {"English", QJsonValue("English"), QJsonArray{"en"}},
      {"Arabic", QJsonValue("العربية"), QJsonArray{"ar"}},
      {"French", QJsonValue("Français"), QJsonArray{"fr"}},
      {"outside the table", QJsonValue("Deutsch"), QJsonArray{"en"}},
      {"not a string", QJsonValue(3), QJsonArray{"de"}},
  };
  // Each case gets a fresh home and a store holding ["de"], so the cases do not see each other's
  // settings.
  for (const auto& c : cases) {
    testsupport::TempHome home;
    auto& standard = platform::Defaults::standard();
    standard.setObject("AppleLanguages", QJsonArray{"de"});
    // A case with no language removes the key rather than storing a null.
    if (c.appLanguage) {
      standard.setObject("AppLanguage", *c.appLanguage);
    } else {
      standard.remove("AppLanguage");
    }
    LogCapture log;
    app::MainAppDelegate::setupLanguage();
    // Nothing stored and a non-string value leave ["de"]; a name outside the table falls back to
    // English.
    EXPECT_EQ(standard.object("AppleLanguages"), c.appleLanguages) << c.name;
    // Each case, the fallbacks included, logs exactly one line.
    EXPECT_EQ(log.lines.size(), 1) << c.name;
  }
  LogCapture log;
  platform::Defaults::standard().setString("AppLanguage", "Français");
  app::MainAppDelegate::setupLanguage();
  EXPECT_EQ(log.lines, QStringList{"🌍 Language set to: Français (fr)"});
}

TEST(StartupCleanup, RemovesOnlyLeftoverRegularFiles) {
  testsupport::TempHome home;
  testsupport::TempDir outside;
  const QString downloads = platform::Paths::downloads();
  const QString target = QString::fromStdString(outside.file("target.temp"));
  // The link's target sits outside the downloads folder, so its survival shows that links are not
  // followed.
  testsupport::touch(target);
  enum Kind { file, folder, link };
  const struct {
    const char* name;
    Kind kind;
    bool stays;
  } entries[] = {
      {"a.temp", file, false},        {"b.downloading", file, false}, {"movie.mp4.temp", file, false},
      {"A.TEMP", file, true},         {"c.tmp", file, true},          {"notes.txt", file, true},
      {".temp", file, true},          {".dravolin_temp", folder, true}, {"x.downloading", folder, true},
      {"link.temp", link, true},
  };
  // Files are touched, folders are made by touching a file inside them, and the link points at the
  // outside target.
  for (const auto& e : entries) {
    const QString path = downloads + "/" + e.name;
    if (e.kind == file) testsupport::touch(path);
    if (e.kind == folder) testsupport::touch(path + "/inside.temp");
    if (e.kind == link) {
      // symlink returns 0 on success; the downloads folder already exists from the earlier files.
      ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    }
  }

  LogCapture log;
  app::MainAppDelegate::cleanupStartupTempFiles();
  for (const auto& e : entries) {
    // Only regular files with a lower-case .temp or .downloading suffix and more than that suffix
    // in the name go: three here. Upper case, .tmp, a bare ".temp", folders and links stay.
    EXPECT_EQ(testsupport::present(downloads + "/" + e.name), e.stays) << e.name;
  }
  EXPECT_TRUE(QFileInfo::exists(downloads + "/x.downloading/inside.temp")) << "nothing recursive";
  EXPECT_TRUE(QFileInfo::exists(target)) << "a link's target is not touched";
  EXPECT_EQ(log.count("🗑️ Deleted temp file on startup: "), 3);
  EXPECT_EQ(log.lines.last(), "✅ Cleaned up 3 temp files on startup (.dravolin_temp preserved)");

  // The second run finds nothing and logs the message for an empty clean-up.
  LogCapture again;
  app::MainAppDelegate::cleanupStartupTempFiles();
  EXPECT_EQ(again.lines.last(), "✅ Startup cleanup completed - no temp files to clean (.dravolin_temp preserved)");
}

TEST(PendingDownloads, ReachTheDownloadManagerExactlyOnce) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  app::Program program;
  app::MainAppDelegate& delegate = program.delegate();
  QStringList posted;
  QObject observer;
  for (const char* name : {"newDownload", "youtubeDownloadRequest"}) {
    platform::NotificationCenter::defaultCenter().addObserver(&observer, name, [&](const platform::Notification& n) {
      posted << n.name + ":" + n.userInfo.value("url").toString();
    });
  }
  // With no download manager yet, the request is held in the delegate's buffer.
  delegate.postDownloadRequest("newDownload", {{"url", "https://h/early.zip"}});
  EXPECT_TRUE(posted.isEmpty()) << "kept until the download manager claims it";
  // Creating the view model makes it observe the notifications, but its claim of the buffer
  // happens later.
  manager::DownloadManagerViewModel viewModel;
  delegate.postDownloadRequest("youtubeDownloadRequest",
                            {{"url", "https://v/1"}, {"title", "t"}, {"quality", "720p"}, {"isYouTube", true}});
  EXPECT_TRUE(posted.isEmpty()) << "the download manager observes, but has not claimed yet";
  LogCapture log;
  // Advancing 500 ms lets the delayed claim run; the buffered requests are posted in the order
  // they came.
  clock->advance(500);
  EXPECT_EQ(posted, (QStringList{"newDownload:https://h/early.zip", "youtubeDownloadRequest:https://v/1"}));
  EXPECT_TRUE(log.contains("🚀 Claimed 2 pending downloads from AppDelegate buffer"));

  delegate.postDownloadRequest("newDownload", {{"url", "https://h/late.zip"}});
  // A minute more checks that nothing buffered is posted a second time.
  clock->advance(60000);
  EXPECT_EQ(posted.size(), 3);
  EXPECT_EQ(posted.last(), "newDownload:https://h/late.zip") << "handled live after the claim";
  EXPECT_TRUE(delegate.pendingDownloadInfos().isEmpty());

  // A second delegate has its own buffer, which starts empty.
  app::MainAppDelegate other(program.launchServices());
  LogCapture quiet;
  EXPECT_TRUE(other.takePendingDownloadInfos().isEmpty());
  EXPECT_TRUE(quiet.lines.isEmpty()) << "an empty buffer logs nothing";
}
