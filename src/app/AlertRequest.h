#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace app {

// A question or notice the core puts to the user without waiting for it: the view shows it as a
// modal card over its window, and whoever answers (the view, the harness, a test) calls
// `completion` once with the index of the pressed button. Nothing blocks meanwhile.
struct AlertRequest {
  QString title;
  QString text;
  // In order of display; the first is the default (Return).
  QStringList buttons;
  // The button Esc presses; -1: Esc presses the default.
  int cancelButton = -1;
  std::function<void(int button)> completion;
};

}  // namespace app
