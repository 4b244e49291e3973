// The engine's own naming: a name is always UTF-8, whatever bytes a URL's percent-decoding gave.
#include <gtest/gtest.h>

#include <string>

#include "engine/DravoFileName.h"

namespace dravo {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string Replacements(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kReplacement;
  return out;
}

// Every byte that is not part of a well-formed sequence becomes one U+FFFD, as the program's
// UTF-8 decoding counts them.
TEST(FileNameTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const struct {
    const char* url;
    std::string name;
  } cases[] = {
      {"http://h/a%FFb.bin", "a" + kReplacement + "b.bin"},
      {"http://h/name%E2%82", "name" + Replacements(2)},
      {"http://h/%E2%82x.bin", Replacements(2) + "x.bin"},
      {"http://h/%E2%82%E2%82%AC.txt", Replacements(2) + "\xE2\x82\xAC.txt"},
      {"http://h/%F0%9F%98.bin", Replacements(3) + ".bin"},
      {"http://h/%C0%AF.bin", Replacements(2) + ".bin"},
      {"http://h/%ED%A0%80.bin", Replacements(3) + ".bin"},
      {"http://h/%F4%90%80%80.bin", Replacements(4) + ".bin"},
      {"http://h/%F0%9F%98%80.png", "\xF0\x9F\x98\x80.png"},
      {"http://h/%E2%80%8B%FF.bin", kReplacement + ".bin"},  // the zero-width space goes, the byte does not
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameFromURL(c.url), c.name) << c.url;
  }
  EXPECT_EQ(SanitizeFileName("\x80x\xC3"), kReplacement + "x" + kReplacement);

  // The 255-byte cap counts the replacements' three bytes and never splits one.
  std::string url = "http://h/";
  for (int i = 0; i < 100; ++i) url += "%FF";
  EXPECT_EQ(FileNameFromURL(url + ".bin"), Replacements(83) + ".bin");
  EXPECT_EQ(FileNameFromURL(url), Replacements(85));
}

// No name ends in white space of any kind, also where the 255-byte cap cuts a name that keeps no
// extension; a sanitized name sanitizes to itself.
TEST(FileNameTest, NoNameEndsInWhiteSpace) {
  const std::string ideographicSpace = "\xE3\x80\x80";
  const std::string noBreakSpace = "\xC2\xA0";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"tr.bin" + ideographicSpace, "tr.bin"},
      {std::string(254, 'a') + " bbbb", std::string(254, 'a')},
      {std::string(252, 'a') + ideographicSpace + "zz", std::string(252, 'a')},
      // An extension of 41 bytes is too long to keep.
      {std::string(253, 'a') + noBreakSpace + "." + std::string(40, 'c'), std::string(253, 'a')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SanitizeFileName(c.in), c.out) << c.in;
    EXPECT_EQ(SanitizeFileName(c.out), c.out) << "sanitized twice: " << c.out;
  }
}

}  // namespace
}  // namespace dravo
