/*
 * Builds bencoded torrent metadata whose piece hashes match the test server's generated bodies,
 * and runs a command inside a new user and network namespace where only loopback is up, optionally
 * beside a local web seed. webSeededTorrent composes the ben* encoders over file bodies made by
 * FillBody. loopbackLauncher builds the unshare and sh command line around kScript, and
 * runInLoopbackNamespace appends the program and its arguments, runs it under a time bound and
 * collects its exit code and output. loopbackNamespaceUnavailable checks ahead whether such a
 * namespace can be made, and servedBodyBytes sums the body byte counts a seed logged.
 */
#include "TorrentTestSupport.h"

#include "TestBody.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace torrenttest {

// For example, 42 encodes as "i42e" and -3 as "i-3e".
QByteArray benInt(int64_t value) { return "i" + QByteArray::number(static_cast<qlonglong>(value)) + "e"; }

// The prefix counts bytes, not characters: "spam" gives "4:spam", and an empty value gives "0:".
QByteArray benString(const QByteArray& bytes) { return QByteArray::number(bytes.size()) + ":" + bytes; }

// Elements must already be encoded and are joined unchanged, so an empty list gives "le".
QByteArray benList(const std::vector<QByteArray>& encoded) {
  QByteArray out = "l";
  for (const QByteArray& e : encoded) out += e;
  return out + "e";
}

// The std::map walks its keys in byte order, which bencoded dictionaries require, and cannot hold
// a key twice. Keys are encoded here; values must come already encoded.
QByteArray benDict(const std::map<QByteArray, QByteArray>& encoded) {
  QByteArray out = "d";
  for (const auto& [key, value] : encoded) out += benString(key) + value;
  return out + "e";
}

QByteArray webSeededTorrent(const QString& name, const std::vector<SeedFile>& files, int pieceLength,
                            const QString& webSeed) {
  QByteArray all;
  std::vector<QByteArray> fileList;
  for (const SeedFile& f : files) {
    // Each body is built whole in memory; a file of size 0 adds no bytes.
    QByteArray body(static_cast<qsizetype>(f.size), '\0');
    testsupport::FillBody(f.seed, 0, reinterpret_cast<uint8_t*>(body.data()), f.size);
    // Bodies are joined in list order because pieces span file boundaries, so the hashes only
    // match when this order is the order of the file list.
    all += body;
    std::vector<QByteArray> path;
    // A name such as "a/b.bin" becomes the path list ["a", "b.bin"].
    for (const QString& part : f.name.split('/')) path.push_back(benString(part.toUtf8()));
    fileList.push_back(benDict({{"length", benInt(static_cast<int64_t>(f.size))}, {"path", benList(path)}}));
  }
  QByteArray pieces;
  // pieceLength must be positive, or the loop never advances. With 40000 bytes and 16384 per
  // piece, pieces start at 0, 16384 and 32768, and mid clips the last to 7232 bytes, giving three
  // 20-byte SHA-1 digests.
  for (qsizetype at = 0; at < all.size(); at += pieceLength) {
    pieces += QCryptographicHash::hash(all.mid(at, pieceLength), QCryptographicHash::Sha1);
  }
  const QByteArray info = benDict({{"files", benList(fileList)},
                                   {"name", benString(name.toUtf8())},
                                   {"piece length", benInt(pieceLength)},
                                   {"pieces", benString(pieces)}});
  // The torrent has no announce key, and url-list is one string rather than a list.
  return benDict({{"info", info}, {"url-list", benString(webSeed.toUtf8())}});
}

namespace {

QString ipProgram() {
  // Only these four directories are searched, not PATH; the result is empty when none holds ip.
  return QStandardPaths::findExecutable(QStringLiteral("ip"),
                                        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                         QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// Inside the namespace: loopback up, then the web seed (when asked) until it listens, then the
// tool; the tool's exit status is the script's.
const char kScript[] = R"(
ip="$1"; server="$2"; ready="$3"; serverArgs="$4"; shift 4
"$ip" link set lo up || exit 90
if [ -n "$server" ]; then
  "$server" --port 8080 $serverArgs >"$ready" 2>"$ready.log" &
  seed=$!
  while ! grep -q '^PORT ' "$ready"; do
    kill -0 "$seed" 2>/dev/null || exit 91
    sleep 0.05
  done
fi
"$@"
status=$?
if [ -n "$server" ]; then kill "$seed"; wait "$seed"; fi
exit $status
)";

}  // namespace

std::optional<QString> loopbackNamespaceUnavailable() {
  const QString ip = ipProgram();
  if (ip.isEmpty()) return QStringLiteral("the ip program is missing");
  QProcess probe;
  // The probe makes the script's first step alone, so a failure is reported before any test runs
  // the tool.
  probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), ip, QStringLiteral("link"), QStringLiteral("set"),
                                          QStringLiteral("lo"), QStringLiteral("up")});
  // If unshare cannot start, waitForFinished returns false and the message carries whatever stderr
  // held.
  if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
    return QStringLiteral("unshare -rn failed: ") + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
  }
  return std::nullopt;
}

QStringList loopbackLauncher(const std::optional<WebSeed>& seed, const QString& readyFile) {
  QString serverArgs;
  if (seed) {
    // A rate of 1000 with one resource "/a=10:1" gives "--rate 1000 --resource /a=10:1". Without a
    // rate the text starts with a space, which trimmed() removes below.
    if (seed->rate > 0) serverArgs += QStringLiteral("--rate ") + QString::number(seed->rate);
    for (const QString& resource : seed->resources) serverArgs += QStringLiteral(" --resource ") + resource;
  }
  // After "-c" and the script, "sh" fills $0 and the rest become $1 to $4: the ip path, the server
  // program (empty without a seed, which makes the script skip the server), the ready file and the
  // server arguments. The script expands the arguments unquoted, so they split at spaces.
  return {QStringLiteral("/usr/bin/unshare"), QStringLiteral("-rn"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
          QString::fromLatin1(kScript), QStringLiteral("sh"), ipProgram(),
          seed ? QStringLiteral(DRAVOLIN_TESTSERVER_PROGRAM) : QString(), readyFile, serverArgs.trimmed()};
}

uint64_t servedBodyBytes(const QString& logFile) {
  QFile file(logFile);
  // A missing or unreadable log reads as 0.
  if (!file.open(QIODevice::ReadOnly)) return 0;
  uint64_t total = 0;
  static const QRegularExpression kLine(QStringLiteral(" (\\d+) body bytes$"));
  for (const QByteArray& line : file.readAll().split('\n')) {
    const auto match = kLine.match(QString::fromLatin1(line));
    // Lines such as "... 4096 body bytes" and "... 100 body bytes" sum to 4196; other lines add
    // nothing.
    if (match.hasMatch()) total += match.captured(1).toULongLong();
  }
  return total;
}

ToolRun runInLoopbackNamespace(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment, const std::optional<WebSeed>& seed,
                               int boundMs) {
  ToolRun run;
  // The ready file and its log live in this directory, which is removed when the function returns.
  QTemporaryDir scratch;
  QProcess process;
  process.setProcessEnvironment(environment);
  // A process group of its own, so that a run that overstays its bound goes as a whole.
  process.setChildProcessModifier([] { ::setpgid(0, 0); });
  QStringList args = loopbackLauncher(seed, scratch.filePath(QStringLiteral("seed-ready")));
  // The first element is the program to start; the rest are its arguments, and the command is
  // appended after them.
  const QString launcher = args.takeFirst();
  args << program << arguments;
  process.start(launcher, args);
  run.finished = process.waitForFinished(boundMs);
  if (!run.finished) {
    // A negative pid sends the signal to the whole group: sh, the seed server and the tool.
    if (process.processId() > 0) ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
    // The wait reaps the killed process so that its exit status and output can still be read.
    process.waitForFinished(10000);
  }
  // A crash or the kill gives -1. The script's own codes 90 (loopback could not be raised) and 91
  // (the seed ended before it listened) arrive here as normal exits.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

std::optional<QString> realTool() {
  // Only PATH is searched.
  const QString path = QStandardPaths::findExecutable(QStringLiteral("aria2c"));
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace torrenttest
