#pragma once

// A view model on a manual clock in a temporary home, with the program's services and intake
// registered, for the tests of the intake and the add path.

#include "QtTestSupport.h"
#include "SourcesTestSupport.h"
#include "TempHome.h"
#include "app/PerformanceManager.h"
#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
#include "platform/Clock.h"
#include "sources/DownloadIntake.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <vector>

namespace sourcestest {

// Remembers every show of the quick-download window and what was pending then.
class RecordingPresenter : public sources::QuickDownloadPresenter {
 public:
  struct Show {
    QString url, fileName, userAgent, referer, cookie;
    qint64 fileSize = 0;
    bool activate = false;
    QString headersOrigin;
  };
  void showWindow(manager::DownloadManagerViewModel& vm, bool activate) override {
    shows.push_back({vm.pendingURL(), vm.pendingFileName(), vm.pendingUserAgent(), vm.pendingReferer(),
                     vm.pendingCookie(), vm.pendingFileSize(), activate, vm.pendingHeadersOrigin()});
  }
  std::vector<Show> shows;
};

class IntakeFixture {
 public:
  IntakeFixture() {
    program = std::make_unique<app::Program>();
    vm = std::make_unique<manager::DownloadManagerViewModel>();
    intake().setQuickDownloadPresenter(&presenter);
  }
  ~IntakeFixture() {
    vm.reset();
    program.reset();
  }

  sources::DownloadIntake& intake() { return program->intake(); }
  sources::AddDownloadFlow& flow() { return intake().flow(); }

  // Lets queued work run: the network's events and the main queue's due steps (time stands still).
  void settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      clock->runPending();
    }
  }
  // Runs events and due steps until `done` holds or patience runs out (never measures time).
  template <typename Predicate>
  bool pumpUntil(Predicate done) {
    QElapsedTimer patience;
    patience.start();
    while (!done()) {
      if (patience.elapsed() > kPatienceMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      clock->runPending();
    }
    return true;
  }

  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  RecordingPresenter presenter;
  std::unique_ptr<app::Program> program;
  std::unique_ptr<manager::DownloadManagerViewModel> vm;
};

}  // namespace sourcestest
