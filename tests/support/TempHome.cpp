/*
 * Makes uniquely named folders under the system temporary folder. TempHome also points HOME and
 * the XDG variables inside its folder. The first time it sets a variable it records that
 * variable's earlier value, or that it was unset, and it restores every recorded value before
 * removing the folder. TempDir only removes its folder.
 */
#include "TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace testsupport {
namespace {

std::string makeTempDir(const char* prefix) {
  // mkdtemp replaces the six X's in place, so pattern becomes the path of the created folder. A
  // failure throws, and no object is built.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

TempHome::TempHome() : root_(makeTempDir("dravolin-home-")) {
  set("HOME", root_);
  set("XDG_CONFIG_HOME", root_ + "/.config");
  set("XDG_DATA_HOME", root_ + "/.local/share");
  set("XDG_CACHE_HOME", root_ + "/.cache");
  set("XDG_STATE_HOME", root_ + "/.local/state");
  set("XDG_RUNTIME_DIR", root_ + "/.run");
  // Only the runtime folder is created here, with access for its owner alone. The other folders
  // are left for the code under test to create.
  std::filesystem::create_directories(root_ + "/.run");
  std::filesystem::permissions(root_ + "/.run", std::filesystem::perms::owner_all);
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing inside the destructor.
  std::filesystem::remove_all(root_, ec);
}

void TempHome::set(const char* name, const std::string& value) {
  // Only the first set of a name records the old value, so a repeated set still restores the value
  // from before the object existed.
  if (!saved_.count(name)) {
    const char* old = std::getenv(name);
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  ::setenv(name, value.c_str(), 1);
}

TempDir::TempDir() : path_(makeTempDir("dravolin-test-")) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
