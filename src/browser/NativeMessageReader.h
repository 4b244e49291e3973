#pragma once

#include <QByteArray>
#include <QList>

namespace browser {

// Splits what a browser writes to its native-messaging host into requests. Each request is
// either a frame (a 32-bit length in the machine's byte order, then that many bytes of JSON) or a
// bare JSON object that ends at its matching closing brace (strings and their escapes respected).
// When the first four bytes read as a length of at most kMaxMessageBytes they start a frame;
// otherwise input that starts with "{" (after white space) is a bare object. Bytes may arrive in
// any pieces: a request split over several writes is one request, two in one write are two.
//
// A request over the limit (a length above it followed by the start of an object, or a bare
// object that grows past it) fails the reader, and so does input that is neither a frame nor a
// bare object: nothing more is taken (the length is never allocated).
class NativeMessageReader {
 public:
  static constexpr qsizetype kMaxMessageBytes = 1024 * 1024;
  enum class Failure { none, tooLarge, notAFrame };

  // Takes the next bytes; returns the requests they completed, in order.
  QList<QByteArray> feed(const QByteArray& bytes);
  bool failed() const { return failure_ != Failure::none; }
  Failure failure() const { return failure_; }
  // Bytes of a request not yet complete (dropped at the end of input).
  bool hasPartialRequest() const { return !buffer_.isEmpty(); }

  // A frame holding `json`.
  static QByteArray frame(const QByteArray& json);

 private:
  enum class Take { request, wait, fail };
  Take takeOne(QByteArray& request);
  Take takeBare(QByteArray& request);

  QByteArray buffer_;
  // The scan of a bare object continues where it stopped.
  qsizetype scanned_ = 0;
  int depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  Failure failure_ = Failure::none;
};

}  // namespace browser
