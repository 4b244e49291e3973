/*
 * Finds a header by exact lower-cased name; the first match wins, empty when absent.
 */
#include "LoggedRequest.h"

namespace testsupport {

std::string LoggedRequest::Header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return value;
  }
  return "";
}

}  // namespace testsupport
