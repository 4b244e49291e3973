// The cost of a download as the list grows: the headless harness holding a stored list of 100 and
// of 10,000 records runs the same burst of downloads from a loopback server, in alternating
// rounds (medians are compared). Compared: the time an add takes to be answered, the harness's
// CPU time per download (add, run, completion and the saves they cause), and its peak resident
// memory.
#include "BenchRecords.h"
#include "HarnessClient.h"
#include "TestServer.h"
#include "model/StorageManager.h"
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDownloads = 100;
constexpr int kFileSize = 64 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;

struct Result {
  int records = 0;
  double addMs = 0;         // median time to the answer of an add
  double cpuMsPerDownload = 0;
  double burstSeconds = 0;  // from the first add to the last completion
  double rssMiB = 0;        // after the burst
  double peakMiB = 0;       // the highest resident size of the whole run
  bool ok = false;
};

// utime + stime of a process, in milliseconds.
double cpuMs(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = file.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of /proc/<pid>/status in MiB ("VmRSS", "VmHWM").
double statusMiB(qint64 pid, const char* key) {
  QFile file(QStringLiteral("/proc/%1/status").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(qstrlen(key) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Result run(int records, testsupport::TestServer& server) {
  Result result;
  result.records = records;
  QTemporaryDir home;
  const QString root = home.path();
  {
    // The stored list, written as the program writes it.
    platform::Defaults store(root + "/.config/Dravolin/defaults.json", platform::Defaults::Mode::Cached);
    model::StorageManager(&store).saveDownloads(benchmodel::makeRecords(records));
    if (!store.synchronize()) return result;
  }
  testsupport::HarnessClient harness(root);
  if (!harness.start() || !harness.send({{"cmd", "state"}}, 60000)) return result;
  const qint64 pid = harness.pid();

  const double before = cpuMs(pid);
  QElapsedTimer burst;
  burst.start();
  std::vector<double> addTimes;
  QStringList ids;
  for (int i = 0; i < kDownloads; ++i) {
    const QString url = QString::fromStdString(server.Url("/b" + std::to_string(i) + ".bin?size=" +
                                                          std::to_string(kFileSize) + "&seed=" + std::to_string(i)));
    QElapsedTimer timer;
    timer.start();
    const QString id = harness.add(url, {}, root + "/dl");
    addTimes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    if (id.isEmpty()) return result;
    ids << id;
  }
  for (const QString& id : ids) {
    if (!harness.waitFor(id, "Completed", 120)) return result;
  }
  result.burstSeconds = static_cast<double>(burst.elapsed()) / 1000.0;
  // The saves that the burst asked for come within a second or so of its end.
  QThread::msleep(1500);
  result.cpuMsPerDownload = (cpuMs(pid) - before) / kDownloads;
  result.addMs = median(addTimes);
  result.rssMiB = statusMiB(pid, "VmRSS:");
  result.peakMiB = statusMiB(pid, "VmHWM:");
  result.ok = harness.quit() == 0;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir scratch;
  qputenv("HOME", scratch.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (scratch.path() + "/.config").toUtf8());
  if (qEnvironmentVariableIsEmpty("DRAVOLIN_TEST_BUILD_DIR")) qputenv("DRAVOLIN_TEST_BUILD_DIR", DRAVOLIN_BUILD_DIR);
  QCoreApplication app(argc, argv);
  testsupport::TestServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "cannot start the loopback server\n");
    return 1;
  }

  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  std::vector<Result> small, large;
  for (int round = 0; round < rounds; ++round) {
    small.push_back(run(100, server));
    large.push_back(run(10000, server));
    if (!small.back().ok || !large.back().ok) {
      std::fprintf(stderr, "a harness run failed\n");
      return 1;
    }
  }
  auto summary = [](const std::vector<Result>& runs) {
    Result r = runs.front();
    std::vector<double> add, cpu, rss, burst;
    for (const Result& one : runs) {
      add.push_back(one.addMs);
      burst.push_back(one.burstSeconds);
      cpu.push_back(one.cpuMsPerDownload);
      rss.push_back(one.rssMiB);
      r.peakMiB = std::max(r.peakMiB, one.peakMiB);
    }
    r.addMs = median(add);
    r.cpuMsPerDownload = median(cpu);
    r.rssMiB = median(rss);
    r.burstSeconds = median(burst);
    return r;
  };
  const Result smallRun = summary(small);
  const Result largeRun = summary(large);
  std::printf("Harness with a stored list, %d downloads of %d KiB from a loopback server, %d rounds (medians)\n",
              kDownloads, kFileSize / 1024, rounds);
  std::printf("  %-8s %10s %10s %14s %10s %10s\n", "records", "add (ms)", "burst (s)", "CPU/dl (ms)", "RSS (MiB)",
              "peak (MiB)");
  for (const Result& r : {smallRun, largeRun}) {
    std::printf("  %-8d %10.3f %10.2f %14.2f %10.1f %10.1f\n", r.records, r.addMs, r.burstSeconds, r.cpuMsPerDownload,
                r.rssMiB, r.peakMiB);
  }
  const double addRatio = largeRun.addMs / smallRun.addMs;
  const double cpuRatio = largeRun.cpuMsPerDownload / smallRun.cpuMsPerDownload;
  const bool cpuOk = cpuRatio <= 2.0;
  const bool memoryOk = largeRun.peakMiB < 64.0;
  std::printf("  cost of a download (add, run, completion, saves), 10,000 vs 100:\n");
  std::printf("    CPU per download:         %5.2fx  target <= 2.00x %s\n", cpuRatio, cpuOk ? "ok" : "MISSED");
  std::printf("    add answer:               %5.2fx  (tens of microseconds either way; not a target)\n", addRatio);
  std::printf("  peak resident, 10,000:   %6.1f MiB target < 64 MiB   %s\n", largeRun.peakMiB, memoryOk ? "ok" : "MISSED");
  return cpuOk && memoryOk ? 0 : 2;
}
