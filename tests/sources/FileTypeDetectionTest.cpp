#include "sources/FileTypeDetection.h"

#include <gtest/gtest.h>

namespace {

using FileType = model::DownloadItem::FileType;

TEST(FileTypeDetection, FirstMatchingRuleOfTheTableWins) {
  const struct {
    const char* text;
    FileType type;
  } cases[] = {
      {"release.torrent", FileType::torrent},
      {"mytorrentguide.pdf", FileType::torrent},  // "torrent" anywhere comes first
      {"https://www.youtube.com/watch?v=abc", FileType::video},
      {"https://youtube.com/clip.mp3", FileType::video},  // the video site before the endings
      {"movie.mp4", FileType::video},
      {"clip.MOV", FileType::video},
      {"a.avi", FileType::video},
      {"a.mkv", FileType::video},
      {"file.MP3", FileType::audio},
      {"a.m4a", FileType::audio},
      {"a.wav", FileType::audio},
      {"a.flac", FileType::audio},
      {"paper.pdf", FileType::document},
      {"a.doc", FileType::document},
      {"a.docx", FileType::document},
      {"notes.txt", FileType::document},
      {"a.zip", FileType::compressed},
      {"a.rar", FileType::compressed},
      {"a.7z", FileType::compressed},
      {"a.dmg", FileType::compressed},
      {"a.tar", FileType::compressed},
      {"setup.exe", FileType::executable},
      {"Tool.app", FileType::executable},
      {"a.pkg", FileType::executable},
      {"a.deb", FileType::executable},
      {"a.jpg", FileType::image},
      {"a.png", FileType::image},
      {"a.gif", FileType::image},
      {"a.JPEG", FileType::image},
      {"a.webp", FileType::image},
      {"archive.tar.gz", FileType::other},              // ".gz" is not listed
      {"https://host/file.zip?x=1", FileType::other},   // the end of the whole text counts
      {"https://host/file.zip#part", FileType::other},
      {"/home/me/Downloads/report.PDF", FileType::document},
      {"", FileType::other},
      {"zip", FileType::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sources::detectFileType(QString::fromUtf8(c.text)), c.type) << c.text;
  }
}

}  // namespace
