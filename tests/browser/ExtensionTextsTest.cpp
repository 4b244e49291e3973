// The texts of the extension protocol that need no connection: file names, qualities, the server's
// settings and the lookup of a connection's owner in the kernel's socket tables.
#include "TempHome.h"

#include "browser/ConnectionOwner.h"
#include "browser/ExtensionFileNames.h"
#include "browser/ExtensionProtocol.h"
#include "browser/WebSocketServerSettings.h"
#include "platform/Defaults.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using browser::ExtensionProtocol;

TEST(ExtensionFileNames, SanitizeFileNameReplacesTheTenCharactersAndTrims) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case c : {
           Case{"a/b: c", "a_b_ c"},
           Case{R"(/\?%*|"<>:)", "__________"},
           Case{"  \n report.final.pdf \t", "report.final.pdf"},
           Case{"تقرير شهري", "تقرير شهري"},
           Case{"..", ".."},  // not a safe name by itself: records get the shared sanitizer too
           Case{"", ""},
       }) {
    EXPECT_EQ(browser::sanitizeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
}

TEST(ExtensionFileNames, VideoFileName) {
  // A fixed timestamp keeps generated names stable; it becomes the suffix whenever no usable URL
  // piece supplies the name.
  const qint64 t = 1767268800;
  struct Case {
    const char* url;
    const char* title;
    const char* type;
    const char* name;
  };
  for (const Case c : {
           // A non-blank title gives the sanitized title, an underscore, the timestamp and an
           // extension from the type, webm for webm in any case and mp4 for the other types shown;
           // a blank title takes the URL's last path piece as is, query dropped and no extension
           // added, and with no path piece the name is video_ plus timestamp.
           Case{"https://v.test/a.m3u8", "a/b: c", "WEBM", "a_b_ c_1767268800.webm"},
           Case{"https://v.test/a.m3u8", "Video", "unknown", "Video_1767268800.mp4"},
           Case{"https://v.test/a.m3u8", "Talk", "hls", "Talk_1767268800.mp4"},
           Case{"https://v.test/a.m3u8", "Talk", "webm", "Talk_1767268800.webm"},
           Case{"https://v.test/live/playlist.m3u8?token=1", "", "hls", "playlist.m3u8"},
           Case{"https://v.test/live/segments/", "  ", "dash", "segments"},
           Case{"https://v.test/", "", "mp4", "video_1767268800.mp4"},
           Case{"https://v.test", "", "webm", "video_1767268800.webm"},
           Case{"not a url", "", "mp4", "video_1767268800.mp4"},
       }) {
    EXPECT_EQ(browser::videoFileName(c.url, c.title, c.type, t), QString::fromUtf8(c.name)) << c.url << " " << c.title;
  }
}

// Matching ignores case but needs the whole text: FULL HD and 1080p give the 1080 string, HD the
// 720 one, Best and the French label the best one, WORST gives worst; a leading space or a missing
// unit leaves the input as it came.
TEST(ExtensionProtocolTexts, NormalizeQualityComparesWholeTexts) {
  const QString h1080 = "bestvideo[height<=1080][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=1080]+bestaudio/best[height<=1080]";
  const QString h720 = "bestvideo[height<=720][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=720]+bestaudio/best[height<=720]";
  const QString best = "bestvideo[ext=mp4]+bestaudio[ext=m4a]/bestvideo+bestaudio/best";
  struct Case {
    QString in;
    QString out;
  };
  for (const Case& c : {
           Case{"FULL HD", h1080},
           Case{"1080p", h1080},
           Case{"HD", h720},
           Case{"Best", best},
           Case{QString::fromUtf8("Meilleure Qualité"), best},
           Case{"WORST", "worst"},
           Case{"1080", "1080"},        // no unit: unchanged
           Case{" 720p", " 720p"},      // whole texts only
           Case{"Medium", "Medium"},    // unknown: as received, case kept
       }) {
    EXPECT_EQ(ExtensionProtocol::normalizeQuality(c.in), c.out) << c.in.toStdString();
  }
}

// The first six entries have video and mp4, the seventh is audio-only mp3 and is the only one
// carrying audioOnly; every filesize must be the number 0, checked as a double because JSON
// numbers are doubles.
TEST(ExtensionProtocolTexts, TheSevenQualitiesInOrder) {
  const QJsonArray list = ExtensionProtocol::buildOptimizedQualities();
  ASSERT_EQ(list.size(), 7);
  const QStringList resolutions = {"Best Quality (up to 1080p)", "1080p", "720p", "480p", "360p", "240p", "Audio Only"};
  for (int i = 0; i < 7; ++i) {
    const QJsonObject entry = list[i].toObject();
    SCOPED_TRACE(i);
    EXPECT_EQ(entry.value("resolution").toString(), resolutions[i]);
    EXPECT_TRUE(entry.value("filesize").isDouble());
    EXPECT_EQ(entry.value("filesize").toInt(-1), 0);
    EXPECT_EQ(entry.value("has_video").toBool(), i < 6);
    EXPECT_TRUE(entry.value("has_audio").toBool());
    EXPECT_EQ(entry.value("ext").toString(), i < 6 ? "mp4" : "mp3");
    EXPECT_EQ(entry.contains("audioOnly"), i == 6);
  }
  EXPECT_EQ(list[0].toObject().value("format_id").toString(),
            "bestvideo[height<=1080][ext=mp4]+bestaudio[ext=m4a]/best[height<=1080][ext=mp4]/best");
  // Unlike the other pinned strings, the 480p one asks for exactly height=480 rather than a <=
  // bound.
  EXPECT_EQ(list[3].toObject().value("format_id").toString(),
            "bestvideo[height=480][ext=mp4]+bestaudio[ext=m4a]/best[height=480][ext=mp4]/135+140");
  EXPECT_EQ(list[6].toObject().value("format_id").toString(), "bestaudio[ext=m4a]/bestaudio");
  EXPECT_TRUE(list[6].toObject().value("audioOnly").toBool());
}

TEST(WebSocketServerSettings, PortsAndOriginsFromTheDefaults) {
  testsupport::TempHome home;
  auto& defaults = platform::Defaults::standard();
  using Settings = browser::WebSocketServerSettings;
  struct PortCase {
    QJsonValue stored;
    QList<quint16> ports;
  };
  // A stored port p gives up to five ports from p to p+4, cut at 65535 so 65534 yields two; 0,
  // values above 65535, fractions and texts all fall back to 8767 through 8771.
  for (const PortCase& c : {
           PortCase{QJsonValue::Undefined, {8767, 8768, 8769, 8770, 8771}},
           PortCase{40100, {40100, 40101, 40102, 40103, 40104}},
           PortCase{65534, {65534, 65535}},
           PortCase{0, {8767, 8768, 8769, 8770, 8771}},
           PortCase{70000, {8767, 8768, 8769, 8770, 8771}},
           PortCase{40100.5, {8767, 8768, 8769, 8770, 8771}},
           PortCase{"40100", {8767, 8768, 8769, 8770, 8771}},
       }) {
    if (c.stored.isUndefined()) {
      // Undefined stands for no stored value, so the key is removed rather than written.
      defaults.remove(Settings::kPortKey);
    } else {
      defaults.setObject(Settings::kPortKey, c.stored);
    }
    EXPECT_EQ(Settings::read(defaults).ports, c.ports) << c.stored.toVariant().toString().toStdString();
  }

  // The default admits both extension schemes and nothing of the web.
  const Settings standard = Settings::read(defaults);
  struct OriginCase {
    const char* origin;
    bool admitted;
  };
  // An empty Origin is admitted, and an extension origin needs its exact scheme followed by a
  // non-empty rest; lookalike hosts, file, null and other extension schemes are refused.
  for (const OriginCase c : {
           OriginCase{"", true},
           OriginCase{"chrome-extension://abcdefghijklmnop", true},
           OriginCase{"moz-extension://0d9c1d2e-5a7b-4c1e-9d3f-2b6a8e4f7c10", true},
           OriginCase{"chrome-extension://", false},
           OriginCase{"http://localhost:8767", false},
           OriginCase{"https://chrome-extension.example", false},
           OriginCase{"file://", false},
           OriginCase{"null", false},
           OriginCase{"safari-web-extension://x", false},
       }) {
    EXPECT_EQ(standard.admitsOrigin(c.origin), c.admitted) << c.origin;
  }

  // A list of its own: exact origins and whole schemes; anything that is not a text is skipped.
  defaults.setObject(Settings::kOriginsKey,
                     QJsonArray{"chrome-extension://abcdefghijklmnop", "app://*", 5, QJsonValue::Null});
  const Settings own = Settings::read(defaults);
  EXPECT_EQ(own.origins, QStringList({"chrome-extension://abcdefghijklmnop", "app://*"}));
  EXPECT_TRUE(own.admitsOrigin("chrome-extension://abcdefghijklmnop"));
  EXPECT_FALSE(own.admitsOrigin("chrome-extension://ponmlkjihgfedcba"));
  EXPECT_TRUE(own.admitsOrigin("app://anything"));
  EXPECT_FALSE(own.admitsOrigin("moz-extension://x"));

  // A lone text, even one that names a whole scheme, is ignored in favour of the default list.
  defaults.setObject(Settings::kOriginsKey, "chrome-extension://*");  // not an array: the default
  EXPECT_EQ(Settings::read(defaults).origins, Settings::defaultOrigins());
}

// Rows as the kernel writes them on a little-endian machine: a server on 127.0.0.1:8767 (0x223F)
// run by uid 1000, and a client at 127.0.0.1:41668 (0xA2C4) run by uid 65534; in tcp6 the same
// on ::1 with a client at 41670 (0xA2C6), and a dual-stack client at ::ffff:127.0.0.1:41672.
const QByteArray kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:223F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 41234 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:223F 0100007F:A2C4 01 00000000:00000000 00:00000000 00000000  1000        0 41240 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:A2C4 0100007F:223F 01 00000000:00000000 00:00000000 00000000 65534        0 41239 1 0000000000000000 20 4 30 10 -1\n";
const QByteArray kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:223F 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 41235 1 0000000000000000 100 0 0 10 0\n"
    "   1: 00000000000000000000000001000000:A2C6 00000000000000000000000001000000:223F 01 00000000:00000000 00:00000000 00000000     0        0 41250 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0000000000000000FFFF00000100007F:A2C8 0000000000000000FFFF00000100007F:223F 01 00000000:00000000 00:00000000 00000000  1001        0 41260 1 0000000000000000 20 4 30 10 -1\n";

// connectionOwner finds the row whose local end is end:endPort and remote end other:otherPort and
// returns its uid; a matching client port with another server port, an IPv6 pair searched in the
// IPv4 table, and an empty table all give nothing, while an IPv4 pair is also found as an
// IPv4-mapped row in tcp6.
TEST(ConnectionOwner, FindsThePeersRowInTheSocketTables) {
  const QHostAddress v4(QHostAddress::LocalHost);
  const QHostAddress v6(QHostAddress::LocalHostIPv6);
  struct Case {
    const char* name;
    const QByteArray& table;
    QHostAddress end;
    quint16 endPort;
    QHostAddress other;
    quint16 otherPort;
    // An optional uid keeps root's 0 a real answer distinct from no matching row.
    std::optional<uint> owner;
  };
  for (const Case& c : {
           // Asking from the server's accepted end returns the server's own uid, so which end the
           // caller passes as end decides whose owner is found.
           Case{"client on 127.0.0.1", kTcp, v4, 41668, v4, 8767, 65534u},
           Case{"our own accepted end", kTcp, v4, 8767, v4, 41668, 1000u},
           Case{"client on ::1 (root)", kTcp6, v6, 41670, v6, 8767, 0u},
           Case{"dual-stack client, IPv4-mapped", kTcp6, v4, 41672, v4, 8767, 1001u},
           Case{"another client port", kTcp, v4, 41669, v4, 8767, std::nullopt},
           Case{"the right client, another server port", kTcp, v4, 41668, v4, 8768, std::nullopt},
           Case{"IPv6 client looked up in tcp", kTcp, v6, 41670, v6, 8767, std::nullopt},
           Case{"an empty table", QByteArray(), v4, 41668, v4, 8767, std::nullopt},
       }) {
    EXPECT_EQ(browser::connectionOwner(c.table, c.end, c.endPort, c.other, c.otherPort), c.owner) << c.name;
  }
}

}  // namespace
