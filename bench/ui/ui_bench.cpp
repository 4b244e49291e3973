// The download list under load: the program's main window, offscreen at 1200 x 800, with the
// fixture of 10,000 records (10 of them downloading, the rest as a launch leaves them) against
// the same window with a small list. Every case runs in a process of its own, the two cases of a
// measure in turns:
//   tick     main-thread CPU time per 0.125 s progress tick of the 10 downloads (what the engine
//            driver's poll writes, and the animations it starts), 10,000 vs 100 records
//   launch   from the start of the process to the first painted list, decoding of the stored
//            list and the launch's save included, 10,000 vs 0 stored records
//   search   main-thread time of one search keystroke refiltering 10,000 records (the typing pause
//            left out) vs a bare QSortFilterProxyModel with a plain string filter on the same names
//   scroll   median frame time scrolling the whole list page by page, 10,000 vs 100 records
// and the peak memory of a launch with 10,000 records; then what the window costs beside its peers:
//   idle       CPU of the whole process over 60 s with the window shown over 1,000 paused records,
//              against the same program with the window hidden (at most 0.02 of a core shown)
//   downloads  CPU per second of eight throttled downloads with the window shown, against the
//              headless harness running the same downloads at the same time (at most 2x)
//   bare       launch to first paint and peak memory with no records, against a bare Qt window of
//              the same size (at most 2x each)
// and the main-thread time of one progress tick with ten running (at most 5 ms). Prints Markdown
// tables and exits 1 when a measure misses its limit (bench/ui/run keeps them in bench/ui/RESULTS.md).
//
//   ui_bench FIXTURE [ticks (40)] [runs (3)]   the whole run
//   ui_bench --measure WHAT FIXTURE [N] [...]  one measurement: prints "result <ms> [pages]"
//   ui_bench --prepare FIXTURE COUNT           stores COUNT records in $HOME's settings
//   ui_bench --launch                          one launch: prints "painted <peak KiB>" once painted
//   ui_bench --launch-bare                     the same for a bare window
//   ui_bench --idle FIXTURE shown|hidden       prints "ready" once settled, runs until stdin ends
//   ui_bench --downloads URL...                the window running these downloads, likewise
#include "HarnessClient.h"
#include "TestServer.h"
#include "app/AppServices.h"
#include "app/ApplicationShell.h"
#include "app/PerformanceManager.h"
#include "app/Program.h"
#include "manager/DownloadFilterModel.h"
#include "manager/DownloadListModel.h"
#include "manager/DownloadManagerViewModel.h"
#include "manager/DravoDownloadEngine.h"
#include "manager/ManagerServices.h"
#include "model/DownloadItemCoding.h"
#include "model/NotificationNames.h"
#include "model/StorageManager.h"
#include "platform/Defaults.h"
#include "platform/InputLines.h"
#include "platform/NotificationCenter.h"
#include "sources/web/WebPageHelper.h"
#include "ui/kit/Fonts.h"
#include "ui/main/Appearance.h"
#include "ui/main/ContentView.h"
#include "ui/main/DownloadCardList.h"
#include "ui/main/DownloadManagerWindow.h"
#include "ui/main/DownloadsListView.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProgramWindows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using model::DownloadItem;
using Status = DownloadItem::Status;

constexpr int kDownloading = 10;
constexpr int kLaunchRuns = 11;

const QElapsedTimer& mainClock() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer c;
    c.start();
    return c;
  }();
  return clock;
}

double threadMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long peakKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  }
  return 0;
}

void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The first `count` records of the fixture as a launch leaves them: of its downloading ones the
// first ten stay downloading (the limit), the others and the waiting ones are paused.
model::DownloadList fixtureRecords(const QString& path, int count) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
    std::exit(2);
  }
  auto list = model::DownloadItemCoding::decodeList(file.readAll()).items;
  if (static_cast<int>(list.size()) > count) list.resize(static_cast<size_t>(count));
  int downloading = 0;
  for (const auto& item : list) {
    if (item->status() == Status::waiting) item->setStatus(Status::paused);
    if (item->status() != Status::downloading) continue;
    if (++downloading > kDownloading) item->setStatus(Status::paused);
  }
  return list;
}

// A returning user's settings: the window's one-time questions of a first launch (the browser
// extension's status, the notification permission) were asked before.
void settleFirstLaunch() {
  auto& defaults = platform::Defaults::standard();
  defaults.setBool(QStringLiteral("HasCheckedSafariExtensionStatus"), true);
  defaults.setBool(QStringLiteral("NotificationPermissionRequested"), true);
}

// The program's window over a list, shown offscreen at 1200 x 800.
struct Window {
  explicit Window(model::DownloadList records, int active = kDownloading) {
    settleFirstLaunch();
    program = std::make_unique<app::Program>();
    viewModel = &program->viewModel();
    viewModel->downloads.set(std::move(records));
    window = std::make_unique<ui::MainWindow>(*viewModel, program->listModel(), program->services());
    window->resize(1200, 800);
    window->show();
    program->performance().updateActiveDownloadCount(active);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    runFor(100);
  }
  ~Window() {
    window.reset();
    program.reset();
  }
  ui::DownloadsListView& list() const { return *window->contentView().downloadManagerWindow().listView(); }
  std::vector<model::DownloadItemPtr> downloading() const {
    std::vector<model::DownloadItemPtr> out;
    for (const auto& item : viewModel->downloads()) {
      if (item->status() == Status::downloading) out.push_back(item);
    }
    return out;
  }

  std::unique_ptr<app::Program> program;
  manager::DownloadManagerViewModel* viewModel = nullptr;
  std::unique_ptr<ui::MainWindow> window;
};

// ---- (1) progress ticks -----------------------------------------------------------------------

double tickMs(const QString& fixture, int count, int ticks) {
  Window w(fixtureRecords(fixture, count));
  const auto running = w.downloading();
  auto& center = platform::NotificationCenter::defaultCenter();
  std::vector<double> costs;
  for (int tick = -8; tick < ticks; ++tick) {
    const double start = threadMs();
    for (const auto& item : running) {
      // What the engine driver's poll writes into a record.
      const double speed = 2.4e6 + 1000.0 * (tick % 50);
      item->setDownloadedSize(item->downloadedSize() + 300000);
      item->setProgress(std::min(1.0, static_cast<double>(item->downloadedSize()) / static_cast<double>(item->fileSize())));
      item->setInstantSpeed(speed);
      item->setDownloadSpeed(manager::DravoDownloadEngine::formatSpeedText(speed));
      item->setRemainingTime(item->estimatedTimeRemaining());
      center.post(QString::fromLatin1(model::kDownloadProgressUpdated), {{"downloadId", QVariant::fromValue(item->id())}});
    }
    runFor(manager::DravoDownloadEngine::kPollIntervalMs);
    if (tick >= 0) costs.push_back(threadMs() - start);
  }
  return median(costs);
}

// ---- (3) search keystrokes ----------------------------------------------------------------------

const QStringList kKeystrokes{"9", "99", "999", "99", "9", "", "mp", "mp4", "mp", "", "file-1", "file-12", "file-1", ""};

double searchMs(const QString& fixture, int rounds) {
  Window w(fixtureRecords(fixture, 10000));
  auto& filter = w.list().filterModel();
  std::vector<double> costs;
  for (int round = 0; round < rounds; ++round) {
    for (const QString& text : kKeystrokes) {
      w.viewModel->searchText.set(text);
      const double start = threadMs();
      filter.applySearchNow();
      costs.push_back(threadMs() - start);
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
  }
  return median(costs);
}

double bareSearchMs(const QString& fixture, int rounds) {
  QStringList names;
  for (const auto& item : fixtureRecords(fixture, 10000)) names << item->fileName();
  QStringListModel source(names);
  QSortFilterProxyModel proxy;
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  proxy.setSourceModel(&source);
  QListView view;
  view.setModel(&proxy);
  view.resize(996, 740);
  view.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  std::vector<double> costs;
  for (int round = 0; round < rounds; ++round) {
    for (const QString& text : kKeystrokes) {
      const double start = threadMs();
      proxy.setFilterFixedString(text);
      costs.push_back(threadMs() - start);
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
  }
  return median(costs);
}

// ---- (4) scrolling ----------------------------------------------------------------------------

double scrollMs(const QString& fixture, int count, int* pages) {
  Window w(fixtureRecords(fixture, count));
  QListView& view = w.list().cards();
  QScrollBar* bar = view.verticalScrollBar();
  bar->setValue(0);
  QApplication::processEvents();
  std::vector<double> frames;
  while (bar->value() < bar->maximum()) {
    const double start = threadMs();
    bar->setValue(bar->value() + bar->pageStep());
    view.viewport()->repaint();
    frames.push_back(threadMs() - start);
    QApplication::processEvents();
  }
  *pages = static_cast<int>(frames.size());
  return median(frames);
}

// ---- (2) launches -----------------------------------------------------------------------------

int prepare(const QString& fixture, int count) {
  settleFirstLaunch();
  const model::DownloadList records = fixtureRecords(fixture, count);
  model::StorageManager::shared().saveDownloads(records);
  const bool stored = platform::Defaults::standard().synchronize();
  std::printf("%s\n", stored ? "stored" : "failed");
  return stored ? 0 : 1;
}

// Reports the first paint of a widget that `painted` accepts: prints "painted <peak KiB>" and
// ends the event loop.
struct FirstPaint : QObject {
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || done || !painted(watched)) return false;
    done = true;
    if (onPaint) onPaint();
    QTimer::singleShot(0, qApp, [] {
      if (qEnvironmentVariableIsSet("DRAVOLIN_BENCH_PHASES")) {
        std::fprintf(stderr, "reported       %7.1f ms after main\n", static_cast<double>(mainClock().nsecsElapsed()) / 1e6);
      }
      std::printf("painted %ld\n", peakKiB());
      std::fflush(stdout);
      QCoreApplication::exit(0);
    });
    return false;
  }
  bool done = false;
  std::function<bool(QObject*)> painted;
  std::function<void()> onPaint;
};

// One launch as the program's main() makes it; reports once the list has been painted.
int launch(QApplication& application) {
  QElapsedTimer phase;
  phase.start();
  const bool phases = qEnvironmentVariableIsSet("DRAVOLIN_BENCH_PHASES");
  auto note = [&](const char* what) {
    if (phases) std::fprintf(stderr, "%-14s %7.1f ms\n", what, static_cast<double>(phase.nsecsElapsed()) / 1e6);
    phase.restart();
  };
  app::ApplicationShell::configureDiagnostics();
  ui::kit::readFontsAhead();
  // As main() builds the program, the web page helper included (it starts on first use), the account
  // services and torrent runs aside (a benchmark never touches the keychain nor starts the torrent tool).
  app::ProgramOptions options = app::ProgramOptions::desktop();
  options.accounts = false;
  options.torrentRuns = false;
  sources::WebPageHelper webPages;
  options.wrapperPages = &webPages;
  app::Program program(options);
  program.start();
  program.launch();
  note("services");

  program.viewModel();
  note("view model");
  program.listModel();
  note("list model");
  auto windows = std::make_unique<ui::ProgramWindows>(program);
  ui::MainWindow& window = windows->mainWindow();
  program.setViews(std::move(windows));
  window.resize(1200, 800);
  note("window");

  FirstPaint firstPaint;
  firstPaint.painted = [](QObject* watched) {
    const QObject* parent = watched->parent();
    return watched->objectName() == QLatin1String("emptyDownloads") ||
           (parent && parent->objectName() == QLatin1String("downloadCards"));
  };
  firstPaint.onPaint = [&] { note("first paint"); };
  application.installEventFilter(&firstPaint);
  window.show();
  return QApplication::exec();
}

// A bare Qt window of the same size: the floor of a launch.
int launchBare(QApplication& application) {
  QWidget window;
  window.resize(1200, 800);
  FirstPaint firstPaint;
  firstPaint.painted = [&window](QObject* watched) { return watched == &window; };
  application.installEventFilter(&firstPaint);
  window.show();
  return QApplication::exec();
}

struct LaunchResult {
  double ms = 0;
  long peak = 0;          // KiB, the highest of the launches
  double medianPeak = 0;  // KiB
};

QProcessEnvironment childEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) env.remove(var);
  env.insert("XDG_RUNTIME_DIR", home + "/runtime");
  QDir().mkpath(home + "/runtime");
  QFile::setPermissions(home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

// Runs this program with `args` in a home (a fresh one unless given) and returns the first line it
// prints; `lineMs`, when given, gets the time from the start to that line.
QByteArray runChild(const QString& self, const QStringList& args, double* lineMs = nullptr, const QString& home = {}) {
  QTemporaryDir fresh;
  QProcess child;
  child.setProcessEnvironment(childEnvironment(home.isEmpty() ? fresh.path() : home));
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer clock;
  clock.start();
  child.start(self, args);
  QByteArray out;
  while (!out.contains('\n') && child.waitForReadyRead(600000)) out += child.readAllStandardOutput();
  if (lineMs) *lineMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  child.waitForFinished(60000);
  if (out.isEmpty()) {
    std::fprintf(stderr, "ui_bench %s printed nothing\n", qPrintable(args.join(' ')));
    std::exit(2);
  }
  return out.left(out.indexOf('\n'));
}

// Launches with `big` and with `small` stored records and of a bare window, in turns (so all meet
// the same load of the machine), each from its own home that the first launch found as it is stored.
struct Launches {
  LaunchResult big, small, bare;
};
Launches launches(const QString& self, const QString& fixture, int big, int small) {
  constexpr int kCases = 3;
  QTemporaryDir homes[kCases];
  const int counts[2] = {big, small};
  std::vector<double> times[kCases];
  std::vector<double> peaks[kCases];
  LaunchResult results[kCases];
  for (int k = 0; k < 2; ++k) runChild(self, {"--prepare", fixture, QString::number(counts[k])}, nullptr, homes[k].path());
  for (int run = 0; run < kLaunchRuns; ++run) {
    for (int turn = 0; turn < kCases; ++turn) {
      const int k = (run + turn) % kCases;
      double ms = 0;
      const QByteArray out = runChild(self, {k < 2 ? "--launch" : "--launch-bare"}, &ms, homes[k].path());
      if (!out.startsWith("painted ")) {
        std::fprintf(stderr, "a launch (case %d) did not paint: %s\n", k, out.constData());
        std::exit(2);
      }
      times[k].push_back(ms);
      peaks[k].push_back(out.mid(8).trimmed().toDouble());
      results[k].peak = std::max(results[k].peak, out.mid(8).trimmed().toLong());
    }
  }
  for (int k = 0; k < kCases; ++k) {
    results[k].ms = median(times[k]);
    results[k].medianPeak = median(peaks[k]);
  }
  return {results[0], results[1], results[2]};
}

// The median of `runs` child measurements of each of two cases, run in turns.
std::pair<double, double> measurePair(const QString& self, const QStringList& big, const QStringList& small,
                                      int runs, QString* note = nullptr) {
  std::vector<double> a, b;
  for (int run = 0; run < runs; ++run) {
    for (int k = 0; k < 2; ++k) {
      const bool first = (run + k) % 2 == 0;
      const QByteArray out = runChild(self, first ? big : small);
      const QList<QByteArray> parts = out.split(' ');
      (first ? a : b).push_back(parts.value(1).toDouble());
      if (note && parts.size() > 2) *note += QString::fromLatin1(first ? "big " : "small ") + parts.value(2) + ' ';
    }
  }
  return {median(a), median(b)};
}

// ---- (5) the window beside its peers: at rest, and running throttled downloads ------------------

constexpr int kIdleRecords = 1000;
constexpr int kIdleSeconds = 60;
constexpr int kThrottledDownloads = 8;
constexpr int kThrottledSeconds = 20;
constexpr int kWarmUpMs = 3000;
// Each download: 64 MiB (four connections), every connection sending 64 KiB/s; none finishes
// within the measurement.
constexpr const char* kThrottledQuery = "?size=67108864&rate=65536&seed=";

// Runs the event loop until stdin ends (the parent closes it when it has measured).
void runUntilInputEnds() {
  std::printf("ready\n");
  std::fflush(stdout);
  const platform::InputLines input(STDIN_FILENO, 0, [](const QByteArray&) {}, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

// The window over 1,000 paused records, shown or hidden as a closed window is.
int idle(const QString& fixture, bool shown) {
  model::DownloadList records = fixtureRecords(fixture, kIdleRecords);
  for (const auto& item : records) {
    if (item->status() == Status::downloading) item->setStatus(Status::paused);
  }
  Window w(std::move(records), 0);
  if (!shown) w.window->hide();
  runFor(kWarmUpMs);
  runUntilInputEnds();
  return 0;
}

// The window shown over an empty list, running downloads of `urls` as the add path starts them.
int downloads(const QStringList& urls) {
  Window w({}, 0);
  for (const QString& url : urls) {
    auto item = std::make_shared<DownloadItem>(QUrl(url).fileName(), url, 0, DownloadItem::FileType::other);
    w.viewModel->addDownload(item);
    w.viewModel->startDownload(item, false);
  }
  runUntilInputEnds();
  return 0;
}

// utime + stime of a process in seconds.
double processCpuSeconds(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = file.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A child of this program that reports "ready" and then runs until its input ends.
struct ReadyChild {
  ReadyChild(const QString& self, const QStringList& args) {
    process.setProcessEnvironment(childEnvironment(home.path()));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(self, args);
  }
  bool waitReady() {
    QByteArray out;
    while (!out.contains("ready\n") && process.waitForReadyRead(120000)) out += process.readAllStandardOutput();
    return out.contains("ready\n");
  }
  ~ReadyChild() {
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) process.kill();
    process.waitForFinished(5000);
  }
  QTemporaryDir home;
  QProcess process;
};

// CPU cores used by each of `pids` over `seconds`, measured side by side.
std::vector<double> coresOver(const std::vector<qint64>& pids, int seconds) {
  std::vector<double> before;
  for (qint64 pid : pids) before.push_back(processCpuSeconds(pid));
  QThread::sleep(static_cast<unsigned long>(seconds));
  std::vector<double> cores;
  for (size_t i = 0; i < pids.size(); ++i) cores.push_back((processCpuSeconds(pids[i]) - before[i]) / seconds);
  return cores;
}

// The window at rest, shown and hidden, both at the same time.
std::pair<double, double> idleCores(const QString& self, const QString& fixture) {
  ReadyChild shown(self, {"--idle", fixture, "shown"});
  ReadyChild hidden(self, {"--idle", fixture, "hidden"});
  if (!shown.waitReady() || !hidden.waitReady()) {
    std::fprintf(stderr, "an idle window did not start\n");
    std::exit(2);
  }
  const auto cores = coresOver({shown.process.processId(), hidden.process.processId()}, kIdleSeconds);
  return {cores[0], cores[1]};
}

// Eight throttled downloads in the shown window and in the headless harness, at the same time
// from the same loopback server.
std::pair<double, double> downloadCores(const QString& self) {
  if (qEnvironmentVariableIsEmpty("DRAVOLIN_TEST_BUILD_DIR")) qputenv("DRAVOLIN_TEST_BUILD_DIR", DRAVOLIN_BUILD_DIR);
  testsupport::TestServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "cannot start the loopback server\n");
    std::exit(2);
  }
  auto urls = [&](const char* prefix) {
    QStringList list;
    for (int i = 0; i < kThrottledDownloads; ++i) {
      list << QString::fromStdString(server.Url("/" + std::string(prefix) + std::to_string(i) + ".bin" +
                                                kThrottledQuery + std::to_string(i + 1)));
    }
    return list;
  };
  QTemporaryDir harnessHome;
  testsupport::HarnessClient harness(harnessHome.path());
  if (!harness.start() || !harness.send({{"cmd", "state"}}, 60000)) {
    std::fprintf(stderr, "the harness did not start\n");
    std::exit(2);
  }
  for (const QString& url : urls("h")) {
    if (harness.add(url, {}, harnessHome.path() + "/dl").isEmpty()) {
      std::fprintf(stderr, "the harness did not add a download\n");
      std::exit(2);
    }
  }
  ReadyChild window(self, QStringList{"--downloads"} + urls("w"));
  if (!window.waitReady()) {
    std::fprintf(stderr, "the window with downloads did not start\n");
    std::exit(2);
  }
  QThread::msleep(kWarmUpMs);
  const auto cores = coresOver({window.process.processId(), harness.pid()}, kThrottledSeconds);
  harness.quit();
  return {cores[0], cores[1]};
}

struct Row {
  const char* measure;
  double big;
  const char* bigLabel;
  double small;
  const char* smallLabel;
  double limit;
};

// A measure whose limit applies to the case itself; the peer is shown beside it.
struct CostRow {
  const char* measure;
  const char* unit;
  double value;
  const char* label;
  double peer;
  const char* peerLabel;
  double limit;
  bool limitIsRatio;  // the limit applies to value / peer, else to value
};

}  // namespace

int main(int argc, char* argv[]) {
  mainClock();
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const QString mode = args.value(0);
  // A launch reads the font configuration ahead as main() does.
  if (mode == "--launch") ui::kit::readFontConfigurationAhead();
  QApplication application(argc, argv);
  if (mode == "--launch") {
    if (qEnvironmentVariableIsSet("DRAVOLIN_BENCH_PHASES")) {
      std::fprintf(stderr, "application    %7.1f ms after main\n", static_cast<double>(mainClock().nsecsElapsed()) / 1e6);
    }
    return launch(application);
  }
  if (mode == "--launch-bare") return launchBare(application);
  if (mode == "--prepare") return prepare(args.value(1), args.value(2).toInt());
  if (mode == "--idle" || mode == "--downloads") {
    app::ApplicationShell::configureDiagnostics();
    settleFirstLaunch();
    ui::applyAppearance();
    return mode == "--idle" ? idle(args.value(1), args.value(2) == "shown") : downloads(args.mid(1));
  }
  if (mode == "--measure") {
    // One measurement in this process: "result <ms> [extra]".
    const QString what = args.value(1);
    const QString fixture = args.value(2);
    ui::applyAppearance();
    if (what == "tick") {
      std::printf("result %.4f\n", tickMs(fixture, args.value(3).toInt(), args.value(4).toInt()));
    } else if (what == "search") {
      std::printf("result %.4f\n", searchMs(fixture, 3));
    } else if (what == "search-bare") {
      std::printf("result %.4f\n", bareSearchMs(fixture, 3));
    } else if (what == "scroll") {
      int pages = 0;
      const double ms = scrollMs(fixture, args.value(3).toInt(), &pages);
      std::printf("result %.4f %d\n", ms, pages);
    } else {
      return 2;
    }
    std::fflush(stdout);
    return 0;
  }
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: ui_bench FIXTURE [ticks (40)] [runs (3)]\n");
    return 2;
  }
  const QString fixture = QFileInfo(args.value(0)).absoluteFilePath();
  const QString ticks = args.value(1, QStringLiteral("40"));
  const int runs = args.value(2, QStringLiteral("3")).toInt();
  const QString self = QCoreApplication::applicationFilePath();
  // DRAVOLIN_BENCH_ONLY=tick,search,scroll,launch,idle,downloads runs only those (for profiling).
  const QStringList only = qEnvironmentVariable("DRAVOLIN_BENCH_ONLY").split(',', Qt::SkipEmptyParts);
  const auto wanted = [&](const char* name) { return only.isEmpty() || only.contains(QLatin1String(name)); };

  std::pair<double, double> tick, search, scroll, idleCpu, downloadCpu;
  QString pages;
  Launches launch;
  if (wanted("tick")) {
    std::fprintf(stderr, "progress ticks...\n");
    tick = measurePair(self, {"--measure", "tick", fixture, "10000", ticks}, {"--measure", "tick", fixture, "100", ticks},
                       runs);
  }
  if (wanted("search")) {
    std::fprintf(stderr, "search keystrokes...\n");
    search = measurePair(self, {"--measure", "search", fixture}, {"--measure", "search-bare", fixture}, runs);
  }
  if (wanted("scroll")) {
    std::fprintf(stderr, "scrolling...\n");
    scroll = measurePair(self, {"--measure", "scroll", fixture, "10000"}, {"--measure", "scroll", fixture, "100"}, runs,
                         &pages);
  }
  if (wanted("launch")) {
    std::fprintf(stderr, "launches...\n");
    launch = launches(self, fixture, 10000, 0);
  }
  if (wanted("idle")) {
    std::fprintf(stderr, "the window at rest, %d s...\n", kIdleSeconds);
    idleCpu = idleCores(self, fixture);
  }
  if (wanted("downloads")) {
    std::fprintf(stderr, "throttled downloads, %d s...\n", kThrottledSeconds);
    downloadCpu = downloadCores(self);
  }

  const Row rows[] = {
      {"progress tick (main thread per 0.125 s)", tick.first, "10,000 records", tick.second, "100 records", 1.5},
      {"launch to first painted window", launch.big.ms, "10,000 stored", launch.small.ms, "0 stored", 2.0},
      {"search keystroke refilter", search.first, "10,000 records", search.second, "bare proxy", 2.0},
      {"scroll frame, page by page", scroll.first, "10,000 records", scroll.second, "100 records", 1.5},
  };
  bool met = true;
  std::printf("| Measure | Case | Time (ms) | Against | Time (ms) | Ratio | Limit | Target |\n");
  std::printf("|---|---|---:|---|---:|---:|---:|---|\n");
  for (const Row& r : rows) {
    if (r.big == 0 && r.small == 0) continue;
    const double ratio = r.small > 0 ? r.big / r.small : 0;
    const bool ok = r.small > 0 && ratio <= r.limit;
    met = met && ok;
    std::printf("| %s | %s | %.3f | %s | %.3f | %.2f | %.1f | %s |\n", r.measure, r.bigLabel, r.big, r.smallLabel,
                r.small, ratio, r.limit, ok ? "met" : "**missed**");
  }
  std::printf("\n");
  if (!pages.isEmpty()) std::printf("Scrolled pages per run: %s\n", qPrintable(pages.trimmed()));
  if (launch.big.peak > 0) {
    std::printf("Peak memory of a launch with 10,000 records: %.1f MiB (with none stored: %.1f MiB).\n",
                static_cast<double>(launch.big.peak) / 1024.0, static_cast<double>(launch.small.peak) / 1024.0);
  }

  const CostRow costs[] = {
      {"CPU at rest over 60 s, 1,000 paused records", "cores", idleCpu.first, "window shown", idleCpu.second,
       "window hidden", 0.02, false},
      {"CPU of eight throttled downloads", "cores", downloadCpu.first, "window shown", downloadCpu.second,
       "harness", 2.0, true},
      {"main-thread time per progress tick, ten running", "ms", tick.first, "10,000 records", tick.second,
       "100 records", 5.0, false},
      {"launch to first paint, no records", "ms", launch.small.ms, "program", launch.bare.ms, "bare Qt window", 2.0,
       true},
      {"peak resident memory at first paint, no records", "MiB", launch.small.medianPeak / 1024.0, "program",
       launch.bare.medianPeak / 1024.0, "bare Qt window", 2.0, true},
  };
  bool anyCost = false;
  for (const CostRow& r : costs) {
    if (r.value == 0 && r.peer == 0) continue;
    if (!anyCost) {
      std::printf("\n| Measure | Case | Value | Against | Value | Ratio | Limit | Target |\n");
      std::printf("|---|---|---:|---|---:|---:|---:|---|\n");
      anyCost = true;
    }
    const double ratio = r.peer > 0 ? r.value / r.peer : 0;
    const bool ok = r.limitIsRatio ? r.peer > 0 && ratio <= r.limit : r.value <= r.limit;
    met = met && ok;
    const QString limit = r.limitIsRatio ? QString::number(r.limit, 'f', 1) + QStringLiteral(" ×")
                                         : QString::number(r.limit, 'g', 3) + ' ' + QString::fromLatin1(r.unit);
    std::printf("| %s | %s | %.4f %s | %s | %.4f %s | %.2f | %s | %s |\n", r.measure, r.label, r.value, r.unit,
                r.peerLabel, r.peer, r.unit, ratio, qPrintable(limit), ok ? "met" : "**missed**");
  }
  return met ? 0 : 1;
}
