#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// One request as the test server received it, with what it answered.
struct LoggedRequest {
  uint64_t connectionId = 0;  // requests on one kept-alive connection share it
  bool tls = false;
  std::string method, target, path, query;  // target = path + "?" + query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed
  std::string Header(const std::string& lowerName) const;    // "" when absent (first one wins)
  bool hasRange = false;                  // a Range header of the form "bytes=a-b", "bytes=a-" or "bytes=-n"
  int64_t rangeStart = -1, rangeEnd = -1;  // rangeEnd -1 for "bytes=N-"; rangeStart -1 for "bytes=-n"
  std::string body;  // the request body (requests beyond the server's body limit are refused)
  int status = 0;
  uint64_t bytesServed = 0;  // bytes of the resource's body written (updated as it goes); the
                             // short texts of status, redirect and error answers are not counted
  bool ended = false;        // the answer is over: sent whole, or cut off (closeAfter, or a client
                             // that closed the connection before the body was through)
};

}  // namespace testsupport
