/*
 * Answers the fake service's "/proxy.php" endpoint from fixtures the test sets beforehand, and
 * builds the JSON bodies for those fixtures. The constructor sends every request on that path
 * through Answer. Answer takes the first "url" form field and serves the next step of that URL's
 * conversion script, or else its listing. It then logs the URL and applies the slow-mode delay.
 * The setters, the readers and Answer share one mutex, because requests arrive on server threads
 * while the test changes fixtures.
 */
#include "FakeConversionService.h"

#include "TestServerProtocol.h"

#include <algorithm>
#include <cstdio>

namespace testsupport {
namespace {

// Status defaults to 200 even for error bodies, so callers that need another status set it
// afterwards, as Answer does with 400 and 404.
FakeConversionService::Reply Json(std::string body, int status = 200) {
  FakeConversionService::Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

}  // namespace

std::string FakeConversionService::Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

FakeConversionService::Reply FakeConversionService::Listing(const std::vector<MediaItem>& items) {
  std::string list;
  for (const MediaItem& item : items) {
    std::string fields;
    auto add = [&](const char* key, const std::string& value) {
      // Empty values are skipped, so an item with only mediaUrl "a" yields {"mediaUrl":"a"}, and
      // an item with every field empty yields {}.
      if (value.empty()) return;
      if (!fields.empty()) fields += ",";
      fields += Quote(key) + ":" + Quote(value);
    };
    add("mediaUrl", item.mediaUrl);
    add("mediaQuality", item.mediaQuality);
    add("mediaRes", item.mediaRes);
    add("mediaFileSize", item.mediaFileSize);
    add("mediaExtension", item.mediaExtension);
    add("type", item.type);
    if (!list.empty()) list += ",";
    list += "{" + fields + "}";
  }
  // With no items the body carries "mediaItems":[].
  return Json("{\"api\":{\"status\":\"ok\",\"mediaItems\":[" + list + "]}}");
}

FakeConversionService::Reply FakeConversionService::Progress(const std::string& percent) {
  return Json("{\"api\":{\"status\":\"processing\",\"percent\":" + Quote(percent) + ",\"position\":1}}");
}

FakeConversionService::Reply FakeConversionService::Link(const std::string& fileUrl, const std::string& fileName) {
  std::string api = "\"status\":\"ok\",\"fileUrl\":" + Quote(fileUrl);
  if (!fileName.empty()) api += ",\"fileName\":" + Quote(fileName);
  return Json("{\"api\":{" + api + "}}");
}

FakeConversionService::Reply FakeConversionService::Failure(const std::string& message) {
  return Json("{\"api\":{\"status\":\"error\",\"message\":" + Quote(message) + "}}");
}

FakeConversionService::Reply FakeConversionService::Raw(const std::string& body, int status) {
  return Json(body, status);
}

FakeConversionService::FakeConversionService() : FakeConversionService(TestServer::Options{}) {}

FakeConversionService::FakeConversionService(TestServer::Options options) : server_(options) {
  // The script is registered in the constructor, so it is in place before Start. Content-Length is
  // taken from the body size, so it matches even for a Raw reply with another content type.
  server_.SetScript("/proxy.php", [this](const LoggedRequest& request) {
    const Reply reply = Answer(request.body);
    TestServer::ScriptedResponse answer;
    answer.status = reply.status;
    answer.headers = {{"Content-Type", reply.contentType}, {"Content-Length", std::to_string(reply.body.size())}};
    answer.body = reply.body;
    answer.delayMs = reply.delayMs;
    return answer;
  });
}

bool FakeConversionService::Start() { return server_.Start(); }

void FakeConversionService::Stop() { server_.Stop(); }

void FakeConversionService::SetListing(const std::string& pageUrl, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  listings_[pageUrl] = std::move(reply);
}

void FakeConversionService::SetConversion(const std::string& mediaUrl, std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(mutex_);
  conversions_[mediaUrl] = std::move(replies);
  // Resetting the count means that setting a script again restarts it from its first reply.
  served_[mediaUrl] = 0;
}

void FakeConversionService::SetDelay(uint64_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  delayMs_ = ms;
}

std::vector<std::string> FakeConversionService::RequestedUrls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_;
}

size_t FakeConversionService::RequestCount(const std::string& url) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const std::string& u : requested_) n += u == url ? 1 : 0;
  return n;
}

FakeConversionService::Reply FakeConversionService::Answer(const std::string& body) {
  std::string url;
  bool hasUrl = false;
  // Only the first "url" field counts; later duplicates are ignored.
  for (const QueryParam& param : ParseQuery(body)) {
    if (param.key == "url") {
      url = param.value;
      hasUrl = true;
      break;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Reply reply;
  if (!hasUrl) {
    reply = Failure("Missing url");
    reply.status = 400;
  } else if (auto script = conversions_.find(url); script != conversions_.end() && !script->second.empty()) {
    size_t& index = served_[url];
    // The index is clamped to the last reply, so with three replies the fourth and fifth requests
    // both get the third.
    reply = script->second[std::min(index, script->second.size() - 1)];
    ++index;
  } else if (auto listing = listings_.find(url); listing != listings_.end()) {
    reply = listing->second;
  } else {
    reply = Failure("Unknown URL");
    reply.status = 404;
  }
  // Every request is logged, including one with no "url" field, which is logged as an empty
  // string.
  requested_.push_back(url);
  // The per-reply delay and the slow-mode delay do not add up; the larger wins, e.g. 50 ms and 200
  // ms give 200 ms.
  if (delayMs_ > reply.delayMs) reply.delayMs = delayMs_;
  return reply;
}

}  // namespace testsupport
