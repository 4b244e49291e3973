#pragma once

#include <QObject>

namespace app {

// Owns the program's life cycle: start-up, and the one quit path that the menu, the window
// manager and the termination signals all take.
class ApplicationShell : public QObject {
  Q_OBJECT
 public:
  explicit ApplicationShell(QObject* parent = nullptr);

  // Wires the quit signals and the will-terminate notification. Needs a QCoreApplication.
  void start();

  // The quit path: runs the termination steps, then ends the event loop with status 0.
  void requestQuit();

 private:
  bool quitting_ = false;
};

}  // namespace app
