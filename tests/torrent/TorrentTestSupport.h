#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace torrenttest {

// Bencoding, as torrent files are written.
QByteArray benInt(int64_t value);
QByteArray benString(const QByteArray& bytes);
QByteArray benList(const std::vector<QByteArray>& encoded);
QByteArray benDict(const std::map<QByteArray, QByteArray>& encoded);  // keys sorted as raw bytes

// One file of a generated torrent: its content is the test server's body of `size` bytes with
// `seed`.
struct SeedFile {
  QString name;
  uint64_t size;
  uint64_t seed;
};

// A torrent of several files in the folder `name`, without announce, whose only source is the web
// seed `webSeed` (a folder URL ending in "/": the tool asks for webSeed + name + "/" + file).
QByteArray webSeededTorrent(const QString& name, const std::vector<SeedFile>& files, int pieceLength,
                            const QString& webSeed);

// Runs of the real torrent tool happen only inside a user and network namespace of their own with
// nothing but loopback: the tool's fixed options turn on DHT, public trackers and local peer
// discovery. Why no such namespace can be made here, or nothing when it can.
std::optional<QString> loopbackNamespaceUnavailable();

// The loopback web seed of a run: dravolin-testserver on 127.0.0.1:kSeedPort inside the run's
// namespace, serving `resources` ("/path=SIZE:SEED") at `rate` bytes per second per answer.
inline constexpr int kSeedPort = 8080;
struct WebSeed {
  QStringList resources;
  uint64_t rate = 0;
};

struct ToolRun {
  bool finished = false;  // false: it did not end within the bound and was killed
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};
// Runs `program` with `arguments` (separate, no shell reads them) and `environment` inside a new
// loopback-only namespace, beside the web seed when one is given. The run is killed after
// `boundMs` (a bound against a hung tool, not an expected duration).
ToolRun runInLoopbackNamespace(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment, const std::optional<WebSeed>& seed,
                               int boundMs = 120000);

// The program and first arguments of a launcher that runs a command (appended after them) inside a
// new loopback-only namespace, beside the web seed when one is given; the seed ends with the
// command. `readyFile` is a scratch file the seed reports its port in; the seed's answers are
// logged to `readyFile` + ".log" (see servedBodyBytes).
QStringList loopbackLauncher(const std::optional<WebSeed>& seed, const QString& readyFile);
// The body bytes of the answers in a seed's log.
uint64_t servedBodyBytes(const QString& logFile);

// The real tool on this machine (aria2c on PATH), or nothing.
std::optional<QString> realTool();

}  // namespace torrenttest
