// What the quick-download window and the add-download sheet make of a URL text and the user's choices.
#include "SourcesTestSupport.h"
#include "TempHome.h"
#include "sources/AddDownloadChoices.h"

#include <gtest/gtest.h>

namespace {

using namespace sources;
using FileType = model::DownloadItem::FileType;

TEST(AddDownloadChoices, CategoriesAndSymbolsFollowTheExtension) {
  const struct {
    const char* text;
    FileCategory quick;
    const char* quickIcon;
    const char* sheet;
    const char* sheetIcon;
  } cases[] = {
      {"https://h.test/Movie.MKV", FileCategory::video, "play.fill", "Document", "arrow.down.circle"},
      {"https://h.test/clip.mp4?x=1", FileCategory::video, "play.fill", "Video", "play.fill"},
      {"https://h.test/song.mp3", FileCategory::music, "music.note", "Music", "music.note"},
      {"https://h.test/a.aac", FileCategory::music, "music.note", "Music", "music.note"},
      {"https://h.test/a.flac", FileCategory::music, "music.note", "Document", "arrow.down.circle"},
      {"https://h.test/r.pdf", FileCategory::document, "doc.richtext", "Document", "doc.richtext"},
      {"https://h.test/r.rtf", FileCategory::document, "doc.text", "Document", "arrow.down.circle"},
      {"https://h.test/a.tar.gz", FileCategory::archive, "archivebox", "Document", "arrow.down.circle"},
      {"https://h.test/a.7z", FileCategory::archive, "archivebox", "Archive", "archivebox"},
      {"https://h.test/setup.exe", FileCategory::application, "app", "Application", "app"},
      {"https://h.test/p.tiff", FileCategory::image, "photo", "Document", "arrow.down.circle"},
      {"https://h.test/x.iso", FileCategory::other, "arrow.down.circle", "Document", "arrow.down.circle"},
      {"https://h.test/folder", FileCategory::other, "arrow.down.circle", "Document", "arrow.down.circle"},
      {"not a url with spaces", FileCategory::document, "arrow.down.circle", "Document", "arrow.down.circle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detectCategory(c.text), c.quick);
    EXPECT_EQ(quickIconForURL(c.text), c.quickIcon);
    EXPECT_EQ(sheetCategoryFor(c.text), c.sheet);
    EXPECT_EQ(sheetIconForURL(c.text), c.sheetIcon);
  }
}

TEST(AddDownloadChoices, TheCategoryGivesTheFileTypeAndItsConnections) {
  const struct {
    FileCategory category;
    const char* url;
    int chunks;
    FileType type;
    int connections;
  } cases[] = {
      {FileCategory::video, "https://h.test/a.bin", 32, FileType::video, 16},
      {FileCategory::document, "https://h.test/a.bin", 32, FileType::document, 32},
      {FileCategory::image, "https://h.test/a.bin", 32, FileType::image, 32},
      {FileCategory::music, "https://h.test/a.mp3", 32, FileType::other, 32},
      {FileCategory::archive, "https://h.test/a.zip", 16, FileType::other, 16},
      {FileCategory::application, "https://h.test/a.exe", 16, FileType::other, 16},
      {FileCategory::autoDetect, "https://h.test/setup.exe", 16, FileType::executable, 8},
      {FileCategory::autoDetect, "https://h.test/a.mp3", 32, FileType::audio, 16},
      {FileCategory::autoDetect, "https://h.test/a.zip", 1, FileType::compressed, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(categoryText(c.category).toStdString() + " " + c.url);
    const FileType type = fileTypeForCategory(c.category, c.url);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(cappedConnections(type, c.chunks), c.connections);
  }
}

TEST(AddDownloadChoices, NamesAndClipboardTextsComeFromWebAddressesOnly) {
  const struct {
    const char* text;
    std::optional<QString> name;
    bool clipboard;
  } cases[] = {
      {"https://h.test/dir/a%20b.zip", QString("a b.zip"), true},
      {"http://h.test/dir/", QString("dir"), true},
      {"https://h.test", std::nullopt, true},
      {"https://h.test/%2E%2E", QString("download"), true},
      {"h", std::nullopt, false},
      {"downloads/file.zip", std::nullopt, false},
      {"ftp://h.test/a.zip", std::nullopt, false},
      {"javascript:alert(1)", std::nullopt, false},
      {"plain prose here", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(suggestedFileName(c.text), c.name);
    EXPECT_EQ(clipboardURL(c.text).has_value(), c.clipboard);
  }
}

TEST(AddDownloadChoices, FreeSpaceIsMeasuredOrUnknown) {
  testsupport::TempHome home;
  EXPECT_EQ(freeSpaceText(qint64(500) << 30, 1), "500.0 GB");
  EXPECT_EQ(freeSpaceText(qint64(500) << 30, 2), "500.00 GB");
  EXPECT_EQ(freeSpaceText(std::nullopt, 1), "Unknown");
  EXPECT_TRUE(availableBytes("~").has_value());
  EXPECT_FALSE(availableBytes("~/no such folder").has_value());
  EXPECT_FALSE(availableBytes("").has_value());
}

}  // namespace
