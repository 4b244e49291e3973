#pragma once

#include <QString>

namespace platform {

// Starts the program when the user logs in: an XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/dravolin.desktop" that runs `program`. The entry is the only record
// of the choice. Failures are logged ("Failed to enable launch at startup: ...") and nothing else.
class LaunchAtStartupManager {
 public:
  // `program`: the absolute path the entry starts; empty: the running program.
  explicit LaunchAtStartupManager(QString program = {});

  // The program the entry starts.
  QString program() const;

  // True when the user's entry exists and has neither "Hidden=true" nor
  // "X-GNOME-Autostart-enabled=false".
  bool isEnabled() const;
  // On: writes the entry (atomically). Off: removes it, or, when an entry of the same name lies in
  // a system autostart folder ($XDG_CONFIG_DIRS), writes one with "Hidden=true" over it.
  void setEnabled(bool enabled);

  // $XDG_CONFIG_HOME/autostart/dravolin.desktop (XDG_CONFIG_HOME: ~/.config when unset or relative).
  static QString entryPath();
  // The system's entry of the same name, first in $XDG_CONFIG_DIRS order (default /etc/xdg); empty
  // when there is none.
  static QString systemEntryPath();
  // The entry's text for `program`; `hidden` adds "Hidden=true".
  static QString entryText(const QString& program, bool hidden = false);
  // `path` as one argument of an Exec line: quoted and escaped by the Desktop Entry rules when it
  // holds a reserved character, "%" doubled (no field codes).
  static QString execArgument(const QString& path);

 private:
  QString program_;
};

}  // namespace platform
