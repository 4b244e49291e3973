#include "browser/NativeMessageReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace browser {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

QByteArray NativeMessageReader::frame(const QByteArray& json) {
  const auto length = static_cast<uint32_t>(json.size());
  QByteArray out(sizeof length, '\0');
  std::memcpy(out.data(), &length, sizeof length);  // the machine's byte order
  out.append(json);
  return out;
}

QList<QByteArray> NativeMessageReader::feed(const QByteArray& bytes) {
  QList<QByteArray> requests;
  if (failed()) return requests;
  buffer_.append(bytes);
  for (;;) {
    QByteArray request;
    const Take take = takeOne(request);
    if (take == Take::request) {
      requests.append(request);
      continue;
    }
    if (take == Take::fail) buffer_.clear();
    return requests;
  }
}

NativeMessageReader::Take NativeMessageReader::takeOne(QByteArray& request) {
  if (scanned_ > 0) return takeBare(request);  // a bare object under way
  if (buffer_.isEmpty()) return Take::wait;
  if (buffer_.size() >= 4) {
    uint32_t length = 0;
    std::memcpy(&length, buffer_.constData(), sizeof length);
    if (length <= static_cast<uint32_t>(kMaxMessageBytes)) {
      if (buffer_.size() - 4 < static_cast<qsizetype>(length)) return Take::wait;
      request = buffer_.mid(4, length);
      buffer_.remove(0, 4 + static_cast<qsizetype>(length));
      return Take::request;
    }
  }
  // Not a frame (or not yet known): white space, then a bare object.
  qsizetype start = 0;
  while (start < buffer_.size() && isSpace(buffer_.at(start))) ++start;
  if (start == buffer_.size()) {
    // Only white space so far: it may still be the start of a frame's length.
    if (buffer_.size() >= 4) buffer_.clear();
    return Take::wait;
  }
  if (buffer_.at(start) != '{') {
    // A length over the limit is a request too large when an object follows it; anything else
    // is no frame at all.
    if (buffer_.size() < 5) return Take::wait;
    failure_ = buffer_.at(4) == '{' ? Failure::tooLarge : Failure::notAFrame;
    return Take::fail;
  }
  if (buffer_.size() < 4) {
    // Too short to rule out a frame: taken only when the object is already whole.
    NativeMessageReader probe = *this;
    probe.buffer_.remove(0, start);
    probe.scanned_ = 0;
    QByteArray whole;
    if (probe.takeBare(whole) != Take::request) return Take::wait;
    *this = probe;
    request = whole;
    return Take::request;
  }
  buffer_.remove(0, start);
  return takeBare(request);
}

NativeMessageReader::Take NativeMessageReader::takeBare(QByteArray& request) {
  // An object ends within its first kMaxMessageBytes bytes, however they were written.
  const qsizetype end = std::min(buffer_.size(), kMaxMessageBytes);
  for (; scanned_ < end; ++scanned_) {
    const char c = buffer_.at(scanned_);
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
      continue;
    }
    if (c == '"') {
      inString_ = true;
    } else if (c == '{') {
      ++depth_;
    } else if (c == '}' && --depth_ == 0) {
      request = buffer_.left(scanned_ + 1);
      buffer_.remove(0, scanned_ + 1);
      scanned_ = 0;
      return Take::request;
    }
  }
  if (buffer_.size() > kMaxMessageBytes) {
    failure_ = Failure::tooLarge;
    return Take::fail;
  }
  return Take::wait;
}

}  // namespace browser
