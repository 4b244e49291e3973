// The settings sheet's pictures: over the main window, and alone at each of its four sections.
#include "ScreenshotViews.h"

#include "manager/DownloadManagerViewModel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SheetPlaces.h"
#include "ui/windows/EnhancedSettingsView.h"

#include <QApplication>

namespace {

using Section = ui::EnhancedSettingsView::Section;

// The sheet alone, 600 x 500, scrolled so that the section's title is at the top.
QWidget* sheetAt(shot::Context& c, Section section) {
  // The close callback is empty, so a close request from the sheet does nothing and the caller
  // keeps and returns the widget.
  QWidget* sheet = ui::makeSettingsSheet(ui::SheetContext{c.viewModel, c.services, [] {}});
  auto* view = qobject_cast<ui::EnhancedSettingsView*>(sheet);
  sheet->show();
  // The sheet is shown and pending events are processed before scrolling, so scrollToSection runs
  // on a sheet that is already on screen.
  QApplication::processEvents();
  // If the sheet is not an EnhancedSettingsView, the cast yields null and the sheet is returned
  // unscrolled.
  if (view) view->scrollToSection(section);
  return sheet;
}

void addSettingsViews(shot::ViewTable& table) {
  // The whole main window at 1200 x 800 is captured, and the sheet is opened by raising the view
  // model's showSettings flag instead of being built directly.
  table.emplace("settings", shot::View{"the main window with the settings sheet", QSize(1200, 800), [](shot::Context& c) {
                  return shot::mainWindowWith(c, [&](ui::MainWindow&) { c.viewModel.showSettings.set(true); });
                }});
  const struct {
    const char* name;
    const char* description;
    Section section;
  } sections[] = {
      {"settings:general", "the settings sheet at its General section", Section::general},
      {"settings:downloads", "the settings sheet at its Downloads section", Section::downloads},
      {"settings:notifications", "the settings sheet at its Notifications section", Section::notifications},
      {"settings:appearance", "the settings sheet at its Appearance section", Section::appearance},
  };
  // Each section gets a view named like "settings:general", sized to the sheet's kWidth x kHeight;
  // the section is captured by value so each closure keeps its own section after the loop ends.
  for (const auto& s : sections) {
    table.emplace(s.name, shot::View{s.description, QSize(ui::EnhancedSettingsView::kWidth, ui::EnhancedSettingsView::kHeight),
                                     [section = s.section](shot::Context& c) { return sheetAt(c, section); }});
  }
}

// A namespace-scope object is constructed with addSettingsViews during static initialization.
const shot::ViewRegistrar registrar(addSettingsViews);

}  // namespace
