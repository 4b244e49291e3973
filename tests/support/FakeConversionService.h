#pragma once

// A stand-in for the outside video-conversion service, served by the loopback test server. Its
// "/proxy.php" takes the form field "url" and answers from fixtures: one listing per page URL and,
// per media URL, a script of replies for the conversion request and its polls. Every other path of
// the server keeps serving the test server's deterministic bodies, so a fixture link can point at a
// file whose sha256 the test knows.

#include "TestServer.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class FakeConversionService {
 public:
  // One answer of the service: a JSON body (or any other) with its status.
  struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    uint64_t delayMs = 0;
  };

  // One media item of a listing; an empty field is left out of the JSON.
  struct MediaItem {
    std::string mediaUrl, mediaQuality, mediaRes, mediaFileSize, mediaExtension, type;
  };

  // Fixture replies.
  static Reply Listing(const std::vector<MediaItem>& items);
  static Reply Progress(const std::string& percent);
  static Reply Link(const std::string& fileUrl, const std::string& fileName = "");
  static Reply Failure(const std::string& message);
  static Reply Raw(const std::string& body, int status = 200);
  // A JSON string literal (quotes and escapes) for hand-written fixture bodies.
  static std::string Quote(const std::string& text);

  FakeConversionService();
  explicit FakeConversionService(TestServer::Options options);
  bool Start();
  void Stop();
  std::string Origin() const { return server_.BaseUrl(); }
  TestServer& Server() { return server_; }

  void SetListing(const std::string& pageUrl, Reply reply);
  // Replies to the requests for `mediaUrl`, one per request in order; the last one repeats.
  void SetConversion(const std::string& mediaUrl, std::vector<Reply> replies);
  // Slow mode: every answer waits this long before it goes out.
  void SetDelay(uint64_t ms);

  // The decoded "url" field of every request to the service, in arrival order.
  std::vector<std::string> RequestedUrls() const;
  size_t RequestCount(const std::string& url) const;

 private:
  Reply Answer(const std::string& body);

  TestServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> listings_;
  std::map<std::string, std::vector<Reply>> conversions_;
  std::map<std::string, size_t> served_;  // media URL -> replies given
  std::vector<std::string> requested_;
  uint64_t delayMs_ = 0;
};

}  // namespace testsupport
