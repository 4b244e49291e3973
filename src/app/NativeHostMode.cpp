/*
 * Runs the program as a native-messaging host: it reads requests from standard input, relays each
 * one to the running instance over the single-instance socket, and writes each reply back as a
 * frame. runNativeHost owns the read loop and leaves the framing to NativeMessageReader. Relay
 * answers one request at a time, so replies keep the order of the requests. When no instance is
 * reachable, Relay starts the program detached, at most once per host process. nativeHostCaller
 * decides from the arguments whether this mode applies at all.
 */
#include "app/NativeHostMode.h"

#include "browser/NativeMessageReader.h"
#include "browser/NativeMessagingHost.h"
#include "platform/DetachedStart.h"
#include "platform/SingleInstance.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace app {
namespace {

constexpr const char* kManifestName = "com.dravolin.native_host.json";

void note(const char* text) { std::fprintf(stderr, "dravolin native host: %s\n", text); }

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QByteArray errorReply(const QString& message) { return browser::DravolinNativeMessagingHost::errorReply(message); }

// Loops until every byte is out and retries on EINTR; a zero-length or failed write (EPIPE once
// SIGPIPE is ignored) returns false.
bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// The target of the /proc/self/exe link; it is empty when the link cannot be read, and
// ensureInstance then reports failure.
QString ownExecutable() { return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(); }

class Relay {
 public:
  explicit Relay(const NativeHostOptions& options) : options_(options) {}

  // The reply to one request, as JSON text.
  QByteArray answer(const QByteArray& request) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = utf8.decode(request);  // decodes when converted
    // This check runs before any instance is contacted, so a request that is not valid UTF-8 never
    // starts the program.
    if (utf8.hasError()) return errorReply(QStringLiteral("Error parsing message: invalid UTF-8"));
    const QJsonObject payload = browser::DravolinNativeMessagingHost::relayPayload(options_.caller, request);
    // The compact payload plus 64 bytes of headroom is measured against the socket's message
    // limit, and a request over it is refused before the instance is reached or started.
    if (compact(payload).size() + 64 > platform::SingleInstance::kMaxMessageBytes) {
      return errorReply(QStringLiteral("Message too large"));
    }
    if (!ensureInstance()) return errorReply(QStringLiteral("Dravolin could not be started"));
    // Behind a burst of other hosts the request may wait long to be taken, and as long again for
    // its reply.
    const int wait = options_.replyTimeoutMs;
    const auto reply = instance_.send(QString::fromLatin1(browser::DravolinNativeMessagingHost::kMessageType), payload,
                                      {wait, wait, wait});
    // A missing or failed reply leaves the text empty, which the object check below turns into an
    // error reply; the browser thus gets one JSON object per request.
    const QByteArray replyText = reply && reply->ok ? reply->payload.value(QStringLiteral("reply")).toString().toUtf8() : QByteArray();
    if (!QJsonDocument::fromJson(replyText).isObject()) {
      note("the running instance gave no answer");
      return errorReply(QStringLiteral("Dravolin did not answer"));
    }
    return replyText;
  }

 private:
  // The running instance, started when there is none.
  bool ensureInstance() {
    if (instance_.reachable()) return true;
    // started_ makes the launch happen at most once per host; later requests that find no instance
    // only wait again, up to startTimeoutMs each time.
    if (!started_) {
      started_ = true;
      const QString program = options_.program.isEmpty() ? ownExecutable() : options_.program;
      note("no running instance: starting Dravolin");
      if (program.isEmpty() || !platform::startDetached(program)) {
        note("Dravolin could not be started");
        return false;
      }
    }
    return instance_.reachable(options_.startTimeoutMs);
  }

  NativeHostOptions options_;
  platform::SingleInstance instance_;
  bool started_ = false;
};

}  // namespace

std::optional<QString> nativeHostCaller(const QStringList& arguments) {
  if (arguments.isEmpty()) return std::nullopt;
  const QString& first = arguments.first();
  // An explicit request for the mode carries no caller, so the caller is empty.
  if (first == QLatin1String("--native-messaging")) return QString();
  if (first.startsWith(QLatin1String("chrome-extension://"))) return first;
  // The Firefox case: the manifest's path comes first and the add-on id second, or an empty caller
  // when it is missing.
  if (QFileInfo(first).fileName() == QLatin1String(kManifestName)) {
    return arguments.size() > 1 ? arguments.at(1) : QString();
  }
  return std::nullopt;
}

int runNativeHost(const NativeHostOptions& options) {
  // A closed output shows as a failed write, never as a signal; the signals that end the host
  // keep their default action, whatever the browser left blocked or ignored.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    std::signal(signal, SIG_DFL);
    sigaddset(&ending, signal);
  }
  // Signals may have been inherited blocked; unblocking them lets SIGTERM, SIGINT and SIGHUP end
  // the host at once.
  sigprocmask(SIG_UNBLOCK, &ending, nullptr);

  browser::NativeMessageReader reader;
  Relay relay(options);
  char chunk[64 * 1024];
  for (;;) {
    // Reads come in chunks of up to 64 KiB. The reader keeps a request's partial bytes between
    // feeds, so one request may span several reads.
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const QList<QByteArray> requests = reader.feed(QByteArray(chunk, static_cast<qsizetype>(n)));
    // A framing failure is final: the remaining input is not read and the host exits with status
    // 1.
    if (reader.failed()) {
      note(reader.failure() == browser::NativeMessageReader::Failure::tooLarge
               ? "a request is over the size limit"
               : "the input is not native messaging (neither a length and JSON nor a JSON object)");
      return 1;
    }
    for (const QByteArray& request : requests) {
      // A failed write means the browser closed the output; the host then ends with status 0.
      if (!writeAll(STDOUT_FILENO, browser::NativeMessageReader::frame(relay.answer(request)))) return 0;
    }
  }
  // A truncated last request is only noted; the exit status stays 0.
  if (reader.hasPartialRequest()) note("the input ended inside a request");
  return 0;
}

}  // namespace app
