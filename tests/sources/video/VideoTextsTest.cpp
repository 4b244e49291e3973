// Quality words, labels, resolutions, the service's request body and the reading of its replies.
#include "sources/video/VideoQualityTexts.h"
#include "sources/video/YtdownClient.h"
#include "model/YtdownQuality.h"
#include "sources/video/YtdownResponse.h"

#include <gtest/gtest.h>

using namespace sources;
using model::YtdownQuality;

namespace {

// Serves as the expected normalised value for "HD" and also as an input that must normalise to
// itself and be labelled "720p".
const QString k720 = formatSelectorForHeight(720);
// The expected selector for every "best" request, in each tested language, written out so that any
// change to the built selector shows here.
const QString kBest = QStringLiteral("bestvideo[ext=mp4]+bestaudio[ext=m4a]/bestvideo+bestaudio/best");

}  // namespace

// The selector tries three alternatives separated by "/", each capped at the given height: mp4
// video with m4a audio, then any video with audio, then a single best stream.
TEST(VideoQualityTexts, FormatSelectorSpellsOutTheHeight) {
  EXPECT_EQ(k720, "bestvideo[height<=720][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=720]+bestaudio/best[height<=720]");
}

// Each case is checked twice: the request is normalised, and the label is then taken from that
// normalised text. So "Full HD" becomes the 1080 selector and then "1080p".
TEST(VideoQualityTexts, RequestsNormaliseAndLabel) {
  const struct {
    QString request;
    QString normalized;
    QString label;
  } cases[] = {
      // English words and heights, in any case.
      {"Full HD", formatSelectorForHeight(1080), "1080p"},
      {"FHD", formatSelectorForHeight(1080), "1080p"},
      {"4K", formatSelectorForHeight(2160), "4K"},
      {"uhd", formatSelectorForHeight(2160), "4K"},
      {"2k", formatSelectorForHeight(1440), "2K"},
      {"HD", k720, "720p"},
      {"480P", formatSelectorForHeight(480), "480p"},
      {"144p", formatSelectorForHeight(144), "144p"},
      {"best", kBest, "Best Available"},
      {"WORST", "worst", "Lowest Quality"},
      // Arabic and French.
      {"أفضل جودة", kBest, "Best Available"},
      {"أسوأ جودة", "worst", "Lowest Quality"},
      {"Meilleure Qualité", kBest, "Best Available"},
      {"PIRE QUALITÉ", "worst", "Lowest Quality"},
      // Unknown words stay as they came, in their own case.
      {"Medium", "Medium", "MEDIUM"},
      {"1080", "1080", "1080p"},
      {"Highest", "Highest", "Best Quality"},
      {"lowest", "lowest", "Lowest Quality"},
      {"1440", "1440", "2K"},
      {"an unknown quality text", "an unknown quality text", "Best Available"},  // 23 characters
      {"exactly twenty chars", "exactly twenty chars", "EXACTLY TWENTY CHARS"},
      // A selector normalises to itself; bare height rules are read as well.
      {k720, k720, "720p"},
      {"best[height=360]", "best[height=360]", "360p"},
      {"best[height<=999]", "best[height<=999]", "999p"},
      {"height<=x", "height<=x", "HEIGHT<=X"},
  };
  // Unknown text is expected back unchanged. Its label is the text in upper case at 20 characters
  // ("exactly twenty chars") but "Best Available" at 23.
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeQuality(c.request), c.normalized) << c.request.toStdString();
    EXPECT_EQ(qualityLabel(normalizeQuality(c.request)), c.label) << c.request.toStdString();
  }
}

// Only a lowercase "x" separates width from height. A sign before the number is accepted ("+720"
// gives 720, "-5" gives -5), while letters, spaces, an uppercase "X" or a number too large for
// qint64 give 0.
TEST(YtdownQualityRecord, HeightFromResolution) {
  const struct {
    const char* res;
    qint64 height;
  } cases[] = {{"1920x1080", 1080}, {"1280x720", 720}, {"720", 720},    {"1920x", 1920},    {"640x360x", 360},
               {"1280x+720", 720},  {"1280x-5", -5},   {"1080p", 0},    {"1920X1080", 0},   {"", 0},
               {"x", 0},            {"1x 720", 0},     {"1x+", 0},      {"1x99999999999999999999", 0}};
  // Each case fills only mediaRes on a default record, so the height can come from nothing else.
  for (const auto& c : cases) {
    YtdownQuality q;
    q.mediaRes = c.res;
    EXPECT_EQ(q.heightFromResolution(), c.height) << c.res;
  }
}

// The JSON round trip keeps the optional size. Without mediaFileSize the record still reads, with
// the size left empty.
TEST(YtdownQualityRecord, JsonFormAndIdentity) {
  YtdownQuality q{"https://m/1", "HD", "1280x720", QString("12 MB"), "MP4", "Video"};
  const auto back = YtdownQuality::fromJson(q.toJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->mediaFileSize, q.mediaFileSize);
  EXPECT_EQ(back->mediaRes, "1280x720");

  QJsonObject noSize = q.toJson();
  noSize.remove("mediaFileSize");
  ASSERT_TRUE(YtdownQuality::fromJson(noSize));
  EXPECT_FALSE(YtdownQuality::fromJson(noSize)->mediaFileSize);
  // Each of these five keys is required: removing any single one makes fromJson return nothing.
  for (const char* key : {"mediaUrl", "mediaQuality", "mediaRes", "mediaExtension", "mediaType"}) {
    QJsonObject missing = q.toJson();
    missing.remove(key);
    EXPECT_FALSE(YtdownQuality::fromJson(missing)) << key << " is required";
  }

  // Every field except mediaUrl differs here, so equality is shown to rest on the media URL alone.
  YtdownQuality other{"https://m/1", "SD", "", std::nullopt, "WEBM", "Audio"};
  EXPECT_EQ(q, other) << "records with one media URL are the same entry";
}

// The body is "url=" followed by the value. Letters and digits of any script, including combining
// marks, stay as UTF-8; every other character is percent-encoded byte by byte, so "§" (C2 A7)
// becomes "%C2%A7", and even "-", "_" and "~" are encoded. A lone surrogate empties the value.
TEST(YtdownClientBody, KeepsLettersAndDigitsOfAnyScriptAndEncodesTheRest) {
  const struct {
    QString url;
    QByteArray body;
  } cases[] = {
      {"a b/c.d", "url=a%20b%2Fc%2Ed"},
      {"https://x.y/watch?v=Ab9&t=1", "url=https%3A%2F%2Fx%2Ey%2Fwatch%3Fv%3DAb9%26t%3D1"},
      {"-_~+=%", "url=%2D%5F%7E%2B%3D%25"},
      {QString::fromUtf8("é٣ü中"), QByteArray("url=") + QString::fromUtf8("é٣ü中").toUtf8()},
      {QString::fromUtf8("e\u0301"), QByteArray("url=") + QString::fromUtf8("e\u0301").toUtf8()},  // combining mark
      {QString::fromUtf8("😀§"), "url=%F0%9F%98%80%C2%A7"},
      {QString(QChar(0xD83D)) + "a", "url="},  // a lone surrogate is not text
      {"", "url="},
  };
  for (const auto& c : cases) EXPECT_EQ(YtdownClient::formBody(c.url), c.body) << c.url.toStdString();
}

// Known "api" fields must have their JSON type, and the reason names the field that fails. Unknown
// fields, nulls and a body without "api" still read, while a top-level array or non-JSON text
// fails.
TEST(YtdownReplies, ApiIsReadStrictlyAndMediaItemsLeniently) {
  const struct {
    const char* body;
    bool readable;
    const char* wrongField;  // named in the reason when not readable
  } cases[] = {
      {R"({"api":{"status":"ok","percent":"10%","position":3,"extra":[1]}})", true, ""},
      {R"({"api":{"status":null,"fileUrl":null}})", true, ""},
      {R"({"other":1})", true, ""},
      {R"({"api":{"percent":5}})", false, "percent"},
      {R"({"api":{"fileUrl":true}})", false, "fileUrl"},
      {R"({"api":{"position":1.5}})", false, "position"},
      {R"({"api":{"position":"3"}})", false, "position"},
      {R"({"api":"text"})", false, "api"},
      {R"({"api":{"mediaItems":{}}})", false, "mediaItems"},
      {R"({"api":{"mediaItems":[1]}})", false, "mediaItems"},
      {R"([{"api":{}}])", false, ""},
      {"not json", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    QString reason;
    const auto response = YtdownResponse::decode(c.body, &reason);
    EXPECT_EQ(response.has_value(), c.readable) << c.body;
    // An empty wrongField matches any reason, because contains("") is true.
    if (!c.readable) {
      EXPECT_TRUE(reason.contains(c.wrongField)) << c.body << " -> " << reason.toStdString();
    }
  }

  // Inside mediaItems a field of the wrong type, such as a numeric size or an array resolution, is
  // dropped rather than failing. An empty object still counts as an item.
  const auto lenient = YtdownResponse::decode(
      R"({"api":{"mediaItems":[{"mediaUrl":"u","mediaFileSize":12,"mediaRes":["1x1"],"type":"Video"},{}]}})");
  ASSERT_TRUE(lenient && lenient->api && lenient->api->mediaItems);
  const auto& items = *lenient->api->mediaItems;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].mediaUrl, QString("u"));
  EXPECT_FALSE(items[0].mediaFileSize) << "a number where a text belongs is left out";
  EXPECT_FALSE(items[0].mediaRes);
  EXPECT_EQ(items[0].type, QString("Video"));
  EXPECT_FALSE(items[1].mediaUrl);
  // Position is absent from the body, so it stays empty rather than defaulting to a number.
  EXPECT_EQ(lenient->api->position, std::nullopt);
}
