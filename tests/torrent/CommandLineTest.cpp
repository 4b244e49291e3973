// The torrent tool's command line for one download run.
#include "TempHome.h"
#include "torrent/TorrentCommandLine.h"
#include "torrent/TorrentPerformanceOptimizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>

using torrent::TorrentPerformanceOptimizer;

namespace {

// The fixed list with A (the tool folder), the download folder, the name and the configuration
// folder in place; "*" entries are hosts of our choosing, checked by their form.
QStringList expectedArguments(const QString& a, const QString& dir, const QString& name, const QString& config) {
  // The expected arguments in order, 78 entries. The entries for the download folder and the name
  // come at positions 72 and 73. Entries 74 to 78 repeat metadata and session options that already
  // appear earlier. The first "--dht-file-path" and "--save-session" use the tool folder; the
  // later pair uses the configuration folder.
  return {"--bt-max-peers=50",
          "--bt-request-peer-speed-limit=50K",
          "--bt-max-open-files=50",
          "--bt-detach-seed-only=true",
          "--max-connection-per-server=8",
          "--min-split-size=1048576",
          "--split=64",
          "--max-concurrent-downloads=4",
          "--timeout=10",
          "--connect-timeout=10",
          "--bt-tracker-connect-timeout=10",
          "--bt-tracker-timeout=30",
          "--bt-tracker-interval=180",
          "--dht-listen-port=6881-6999",
          "--enable-dht=true",
          "--bt-enable-lpd=true",
          "--enable-peer-exchange=true",
          "--dht-file-path=" + a + "/Dravolin.dat",
          "*dht",
          "*dht",
          "*dht",
          "*dht",
          "--bt-require-crypto=false",
          "--bt-min-crypto-level=plain",
          "--bt-force-encryption=false",
          "*tracker",
          "*tracker",
          "*tracker",
          "*tracker",
          "*tracker",
          "*tracker",
          "--piece-length=1M",
          "--bt-prioritize-piece=head=32M,tail=32M",
          "--disk-cache=64M",
          "--file-allocation=prealloc",
          "--no-file-allocation-limit=512K",
          "--max-overall-download-limit=0",
          "--max-download-limit=0",
          "--max-overall-upload-limit=50K",
          "--max-upload-limit=50K",
          "--seed-ratio=0.0",
          "--seed-time=0",
          "--bt-seed-unverified=false",
          "--bt-save-metadata=true",
          "--bt-load-saved-metadata=true",
          "--bt-metadata-only=false",
          "--check-integrity=false",
          "--bt-hash-check-seed=false",
          "--bt-remove-unselected-file=false",
          "--max-tries=0",
          "--retry-wait=3",
          "--always-resume=true",
          "--max-resume-failure-tries=10",
          "--save-session-interval=1",
          "--force-save=false",
          "--auto-save-interval=1",
          "--save-session=" + a + "/Dravolin.session",
          "--continue=true",
          "-c",
          "--auto-file-renaming=false",
          "--console-log-level=info",
          "--summary-interval=1",
          "--human-readable=true",
          "--show-console-readout=true",
          "--allow-overwrite=false",
          "--check-certificate=true",
          "--show-files=false",
          "--enable-color=false",
          "--quiet=false",
          "--no-conf=true",
          "--log-level=info",
          "--dir=" + dir,
          "--out=" + name,
          "--bt-save-metadata=true",
          "--bt-metadata-only=false",
          "--dht-file-path=" + config + "/Dravolin.dat",
          "--save-session=" + config + "/Dravolin.session",
          "--save-session-interval=1"};
}

// Compares the two lists position by position. A "*dht" or "*tracker" entry only needs the actual
// entry to have the right form, so the test does not depend on which host was chosen.
void expectArguments(const QStringList& actual, const QStringList& expected) {
  // ASSERT inside a void helper returns only from this helper. It still stops the loop from
  // indexing past the end of a shorter list.
  ASSERT_EQ(actual.size(), expected.size());
  // Static, so each pattern is compiled once. A DHT entry point must be a lowercase dotted host
  // ending in a letters-only label, on port 6881 exactly.
  static const QRegularExpression dht("^--dht-entry-point=[a-z0-9.-]+\\.[a-z]+:6881$");
  // A tracker must be a UDP announce URL on a lowercase dotted host. Any numeric port is accepted.
  static const QRegularExpression tracker("^--bt-tracker=udp://[a-z0-9.-]+\\.[a-z]+:[0-9]+/announce$");
  for (qsizetype i = 0; i < expected.size(); ++i) {
    // Positions in messages are 1-based, so index 71 is reported as position 72, together with the
    // actual value.
    const std::string where = "position " + std::to_string(i + 1) + ": " + actual[i].toStdString();
    if (expected[i] == "*dht") {
      EXPECT_TRUE(dht.match(actual[i]).hasMatch()) << where;
    } else if (expected[i] == "*tracker") {
      EXPECT_TRUE(tracker.match(actual[i]).hasMatch()) << where;
    } else {
      EXPECT_EQ(actual[i], expected[i]) << where;
    }
  }
}

QString toolFolder(const testsupport::TempHome& home) {
  // The tool folder is the temporary home's data directory plus "/Dravolin". optimizedArguments is
  // not passed this path, so it must arrive at the same one itself.
  return QString::fromStdString(home.dataDir()) + "/Dravolin";
}

}  // namespace

TEST(TorrentCommandLine, TheFixedListHoldsItsSeventyEightEntriesInOrder) {
  testsupport::TempHome home;
  const QString a = toolFolder(home);
  // "/cfg" differs from the tool folder, so the early path entries (tool folder) and the late ones
  // (configuration folder) can be told apart.
  const QStringList args = TorrentPerformanceOptimizer::optimizedArguments("/data/films", "/cfg", "film");
  expectArguments(args, expectedArguments(a, "/data/films", "film", "/cfg"));
  // The hosts differ from one another.
  EXPECT_EQ(QSet<QString>(args.begin() + 18, args.begin() + 22).size(), 4);
  // Indices 25 to 30 are the six "*tracker" slots, which must also all differ.
  EXPECT_EQ(QSet<QString>(args.begin() + 25, args.begin() + 31).size(), 6);
  // The tool folder was made for them, with mode 0755.
  struct stat st {};
  // stat returns 0 only if the folder exists, so building the arguments must have created it.
  ASSERT_EQ(::stat(QFile::encodeName(a).constData(), &st), 0);
  // Masking with 07777 drops the file-type bits but keeps the setuid, setgid and sticky bits. The
  // folder must therefore be exactly rwxr-xr-x, with no extra bits.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(TorrentCommandLine, OnlyTheDownloadsOwnEntriesChangeAndNamesStayWhole) {
  testsupport::TempHome home;
  const QString a = toolFolder(home);
  // Asked twice with equal arguments: equal lists; an existing tool folder keeps its files.
  QDir().mkpath(a);
  QFile kept(a + "/Dravolin.session");
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("session");
  kept.close();
  const QStringList first = TorrentPerformanceOptimizer::optimizedArguments("/d", a, "n");
  // Two calls with equal arguments must pick the same hosts, so host choice is stable between
  // calls.
  EXPECT_EQ(TorrentPerformanceOptimizer::optimizedArguments("/d", a, "n"), first);
  QFile again(a + "/Dravolin.session");
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  // The session file still holds "session", so the call did not recreate or empty it.
  EXPECT_EQ(again.readAll(), "session");

  // Spaces, quotes and shell characters reach the tool unchanged, each in one argument.
  const QString dir = "/home/u/My \"Films\" & 'Shows' $HOME";
  // Quotes, ";", "&", "$HOME" and "~" must reach the tool literally, with no shell expansion and
  // no splitting into extra arguments.
  const QString name = "A film's \"cut\" ; rm -rf ~.mkv";
  // The tool folder is again the configuration folder, so only the folder and name can differ from
  // the first list.
  const QStringList other = TorrentPerformanceOptimizer::optimizedArguments(dir, a, name);
  ASSERT_EQ(other.size(), first.size());
  for (qsizetype i = 0; i < first.size(); ++i) {
    // Indices 71 and 72 are "--dir=" and "--out=", which are checked separately below.
    if (i == 71 || i == 72) continue;
    EXPECT_EQ(other[i], first[i]) << "position " << i + 1;
  }
  EXPECT_EQ(other[71], "--dir=" + dir);
  EXPECT_EQ(other[72], "--out=" + name);

  // An explicit re-download only lets the tool write over existing files.
  const QStringList redownload = TorrentPerformanceOptimizer::optimizedArguments("/d", a, "n", true);
  for (qsizetype i = 0; i < first.size(); ++i) {
    // Index 64 is "--allow-overwrite", which must be the only entry that differs.
    if (i == 64) {
      EXPECT_EQ(first[i], "--allow-overwrite=false");
      EXPECT_EQ(redownload[i], "--allow-overwrite=true");
    } else {
      EXPECT_EQ(redownload[i], first[i]) << "position " << i + 1;
    }
  }
}

TEST(TorrentCommandLine, ALaunchAddsTheSelectionAndTheTorrentInItsFolders) {
  testsupport::TempHome home;
  const QString h = QString::fromStdString(home.path());
  const QString a = toolFolder(home);
  struct Case {
    const char* what;
    torrent::TorrentLaunchRequest request;
    QString dir;                  // "--dir=" value
    std::optional<QString> select;  // "--select-file=" argument
    // The last argument is expected to be an absolute path, even when the request gives a relative
    // one.
    QString last;                 // the torrent path as given to the tool
  };
  // "~" and "~/Downloads" expand against the temporary home. A name containing "_" adds a
  // sub-folder of that name, unless that sub-folder would climb out of the base folder; then the
  // base folder itself is used. A torrent path starting with "--" is made absolute against the
  // current directory, so the tool cannot read it as an option.
  const std::vector<Case> cases{
      {"every file", {"/t/show.torrent", "~/Downloads", "show", std::nullopt, false}, h + "/Downloads",
       std::nullopt, "/t/show.torrent"},
      {"an empty selection is every file", {"/t/show.torrent", "~/Downloads", "show", std::vector<qint64>{}, false},
       h + "/Downloads", std::nullopt, "/t/show.torrent"},
      {"a selection, in its order", {"/t/show.torrent", "/srv/media", "show", std::vector<qint64>{3, 1, 12}, false},
       "/srv/media", "--select-file=3,1,12", "/t/show.torrent"},
      {"a name with \"_\" gets its own sub-folder", {"/t/a.torrent", "~/Downloads", "my_show", std::nullopt, false},
       h + "/Downloads/my_show", std::nullopt, "/t/a.torrent"},
      {"~ alone", {"/t/a.torrent", "~", "x_y", std::nullopt, false}, h + "/x_y", std::nullopt, "/t/a.torrent"},
      {"a name that would leave the folder stays in it", {"/t/a.torrent", "/srv/media", "up_/../../etc", std::nullopt, false},
       "/srv/media", std::nullopt, "/t/a.torrent"},
      {"a relative torrent path is never read as an option", {"--on-download-complete=x", "/srv", "s", std::nullopt, false},
       "/srv", std::nullopt, QDir::currentPath() + "/--on-download-complete=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const torrent::TorrentCommand command = torrent::torrentCommand("/usr/bin/aria2c", c.request, a);
    EXPECT_EQ(command.program, "/usr/bin/aria2c");
    // The first 78 arguments are the fixed block, which is built for the resolved folder with the
    // tool folder as configuration folder.
    QStringList fixed = command.arguments.mid(0, 78);
    EXPECT_EQ(fixed, TorrentPerformanceOptimizer::optimizedArguments(c.dir, a, c.request.fileName));
    EXPECT_EQ(command.paths.downloadFolder, c.dir);
    // Worked sizes: the selection {3, 1, 12} gives 78 + 1 + 1 = 80 arguments. No selection, or an
    // empty one, gives 79.
    ASSERT_EQ(command.arguments.size(), 78 + (c.select ? 1 : 0) + 1);
    if (c.select) {
      // Selected indices keep the request's order (3,1,12); they are not sorted.
      EXPECT_EQ(command.arguments[78], *c.select);
    }
    EXPECT_EQ(command.arguments.last(), c.last);
  }
}

TEST(TorrentCommandLine, TheToolGetsTheProgramsEnvironmentWithItsLocaleAndPath) {
  // The base environment is passed in explicitly, so the test does not depend on the environment
  // it runs in.
  QProcessEnvironment base;
  base.insert("HOME", "/home/u");
  base.insert("DRAVOLIN_MARK", "kept");
  base.insert("LANG", "fr_FR.UTF-8");
  base.insert("PATH", "/somewhere");
  testsupport::TempHome home;
  const auto command = torrent::torrentCommand("/usr/bin/aria2c", {"/t/a.torrent", "/d", "n", std::nullopt, false},
                                               toolFolder(home), base);
  // The locale variables are forced to "C" whatever the base held. Here "fr_FR.UTF-8" is replaced.
  EXPECT_EQ(command.environment.value("LC_ALL"), "C");
  EXPECT_EQ(command.environment.value("LANG"), "C");
  // PATH is not extended but replaced by a fixed search list, so "/somewhere" is gone.
  EXPECT_EQ(command.environment.value("PATH"), "/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin");
  // Variables the command does not override are kept from the base as they are.
  EXPECT_EQ(command.environment.value("HOME"), "/home/u");
  EXPECT_EQ(command.environment.value("DRAVOLIN_MARK"), "kept");
}
