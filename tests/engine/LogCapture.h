#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

// Collects the engine's diagnostic lines for one test (logging on, lines kept in memory) and puts
// the default sink back when it goes away.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;
  bool Contains(const std::string& text) const;  // some line contains `text`
  size_t Count(const std::string& text) const;   // lines that contain `text`

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  bool wasEnabled_ = false;
};

}  // namespace enginetest
