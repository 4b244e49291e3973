#pragma once

#include "sources/DownloadIntake.h"

namespace testsupport {

// A quick download window that shows the first request it is given and never closes: every later
// request waits for it, up to the intake's bound.
struct BusyQuickDownloadWindow : sources::QuickDownloadPresenter {
  void showWindow(manager::DownloadManagerViewModel&, bool) override { ++shown; }
  bool isShowingRequest() const override { return shown > 0; }
  int shown = 0;
};

}  // namespace testsupport
