/*
 * Checks the view model's observable state on a temporary home: its initial values, the list
 * filtered by category and search, the signals each property assignment emits, and how settings
 * load back from storage.
 */
#include "manager/DownloadManagerViewModel.h"

#include "ManagerTestSupport.h"
#include "TempHome.h"
#include "platform/Defaults.h"

#include <QLocale>

#include <gtest/gtest.h>

using manager::DownloadManagerViewModel;
using model::DownloadItem;
using Status = DownloadItem::Status;
using FileType = DownloadItem::FileType;
using managertest::names;
using managertest::record;


TEST(ViewModelState, StartsWithItsInitialValues) {
  testsupport::TempHome home;
  DownloadManagerViewModel vm;
  EXPECT_TRUE(vm.downloads().empty());
  EXPECT_EQ(vm.selectedCategory(), "all");
  EXPECT_EQ(vm.searchText(), "");
  EXPECT_TRUE(vm.hasFullDiskAccess());
  EXPECT_TRUE(vm.firstLaunch());
  EXPECT_FALSE(vm.showDownloadLimitWarning());
  EXPECT_FALSE(vm.showUnifiedDownloadDialog());
  EXPECT_FALSE(vm.unifiedDialogInfo().has_value());
  EXPECT_EQ(vm.settings(), model::AppSettings{});
  EXPECT_EQ(vm.pendingFileSize(), 0);
  EXPECT_TRUE(vm.selectedDownloadIDs().isEmpty());
}

TEST(ViewModelState, FilteredDownloadsByCategorySearchAndOrder) {
  testsupport::TempHome home;
  DownloadManagerViewModel vm;
  // In the all view the order groups records by status: downloading, paused, completed, waiting,
  // failed, then stopped. List order is kept within a status, so Setup.EXE comes before Über
  // Bericht.pdf.
  vm.downloads.set({
      record("Done.pdf", Status::completed, FileType::document),
      record("paused-movie.mkv", Status::paused, FileType::video),
      record("waiting song.mp3", Status::waiting, FileType::audio),
      record("Setup.EXE", Status::downloading, FileType::executable),
      record("archive.zip", Status::failed, FileType::compressed),
      record("Über Bericht.pdf", Status::downloading, FileType::document),
      record("linux.torrent", Status::stopped, FileType::torrent),
  });

  // The downloading category also takes paused records, music matches audio and program matches
  // executable. Video, differing only by case from a known name, filters nothing. Search ignores
  // case, also for Ü, and a single space matches names that contain one.
  const struct {
    const char* category;
    const char* search;
    QStringList expected;
  } cases[] = {
      {"all", "", {"Setup.EXE", "Über Bericht.pdf", "paused-movie.mkv", "Done.pdf", "waiting song.mp3", "archive.zip", "linux.torrent"}},
      {"downloading", "", {"Setup.EXE", "Über Bericht.pdf", "paused-movie.mkv"}},
      {"completed", "", {"Done.pdf"}},
      {"failed", "", {"archive.zip"}},
      {"video", "", {"paused-movie.mkv"}},
      {"document", "", {"Über Bericht.pdf", "Done.pdf"}},
      {"music", "", {"waiting song.mp3"}},
      {"program", "", {"Setup.EXE"}},
      {"torrent", "", {"linux.torrent"}},
      {"Video", "", {"Setup.EXE", "Über Bericht.pdf", "paused-movie.mkv", "Done.pdf", "waiting song.mp3", "archive.zip", "linux.torrent"}},
      {"all", "setup", {"Setup.EXE"}},
      {"all", "ÜBER", {"Über Bericht.pdf"}},
      {"all", "über b", {"Über Bericht.pdf"}},
      {"all", " ", {"Über Bericht.pdf", "waiting song.mp3"}},
      {"all", ".PDF", {"Über Bericht.pdf", "Done.pdf"}},
      {"completed", "nothing", {}},
  };
  for (const auto& c : cases) {
    vm.selectedCategory.set(c.category);
    vm.searchText.set(c.search);
    EXPECT_EQ(names(vm.filteredDownloads()), c.expected) << c.category << " / " << c.search;
  }
}

TEST(ViewModelState, PublishedPropertiesAnnounceEveryAssignment) {
  testsupport::TempHome home;
  DownloadManagerViewModel vm;
  int changes = 0;
  int listChanges = 0;
  // changed fires on every assignment, even a repeat of the same search text, while
  // downloadsChanged fires only for the list: 2 + 1 = 3 and 1.
  QObject::connect(&vm, &DownloadManagerViewModel::changed, [&] { ++changes; });
  QObject::connect(&vm, &DownloadManagerViewModel::downloadsChanged, [&] { ++listChanges; });
  vm.searchText.set("x");
  vm.searchText.set("x");
  vm.downloads.set({});
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(listChanges, 1);
}

TEST(ViewModelState, SettingsMirrorWinsAndIsWrittenWhenAbsent) {
  testsupport::TempHome home;
  {
    // The block destroys the first view model before a second one loads from the same home.
    DownloadManagerViewModel vm;
    auto s = vm.settings();
    s.showCompletionWindow = true;
    s.language = "French";
    vm.settings.set(s);
    vm.saveSettings();
  }
  // The separate defaults key is set after saving. The reloaded view model reads false from it,
  // while the language comes from the saved settings.
  platform::Defaults::standard().setBool("showCompletionWindow", false);
  DownloadManagerViewModel reloaded;
  EXPECT_FALSE(reloaded.settings().showCompletionWindow);
  EXPECT_EQ(reloaded.settings().language, "French");
}
