// The browser integration's views: the extension status sheet in each of its states and the
// second-attempt sheet.
#include "ScreenshotViews.h"

#include "browser/ExtensionStatus.h"
#include "manager/DownloadManagerViewModel.h"
#include "ui/browser/ExtensionViews.h"
#include "ui/kit/OverlayHost.h"
#include "ui/main/ContentView.h"
#include "ui/main/MainWindow.h"

#include <optional>

namespace {

using browser::ExtensionStatus;

// The main window with the status sheet over it, showing `status` (none: what the rule gives).
QWidget* statusSheet(shot::Context& c, std::optional<ExtensionStatus> status) {
  return shot::mainWindowWith(c, [status](ui::MainWindow& w) {
    w.contentView().setShowSafariExtensionStatus(true);
    auto* layer = w.contentView().overlays().layer(QStringLiteral("safariExtensionStatus"));
    auto* view = layer ? layer->findChild<ui::ExtensionStatusView*>() : nullptr;
    if (view) view->setStatus(status.value_or(browser::ExtensionStatusCheck::check()));
  });
}

void addBrowserViews(shot::ViewTable& table) {
  table.emplace("extension-status", shot::View{"the main window showing the browser-extension status by the program's rule",
                                               QSize(1200, 800), [](shot::Context& c) { return statusSheet(c, std::nullopt); }});
  const std::pair<const char*, ExtensionStatus> states[] = {
      {"checking", ExtensionStatus::checking},
      {"enabled", ExtensionStatus::enabled},
      {"disabled", ExtensionStatus::disabled},
      {"notInstalled", ExtensionStatus::notInstalled},
  };
  for (const auto& [name, status] : states) {
    table.emplace(QStringLiteral("extension-status:") + QLatin1String(name),
                  // A smaller window than extension-status's, which shows one of these states too.
                  shot::View{"the browser-extension status sheet in one of its states", QSize(960, 680),
                             [status = status](shot::Context& c) { return statusSheet(c, status); }});
  }
  table.emplace("extension-window", shot::View{"the main window with the browser-extension sheet", QSize(1200, 800),
                                               [](shot::Context& c) {
                                                 return shot::mainWindowWith(c, [&c](ui::MainWindow&) {
                                                   c.viewModel.showSafariExtensionWindow.set(true);
                                                 });
                                               }});
}

const shot::ViewRegistrar registrar(addBrowserViews);

}  // namespace
