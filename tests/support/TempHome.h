#pragma once

#include <map>
#include <optional>
#include <string>

namespace testsupport {

// A temporary HOME for one test: HOME and the XDG variables point inside a fresh folder, which is
// removed (and the environment restored) when the object goes away. Every test that touches
// files uses one, so no test ever reads or writes the real home.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return root_; }
  std::string downloads() const { return root_ + "/Downloads"; }
  std::string configDir() const { return root_ + "/.config"; }
  std::string dataDir() const { return root_ + "/.local/share"; }

 private:
  void set(const char* name, const std::string& value);
  std::string root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testsupport
