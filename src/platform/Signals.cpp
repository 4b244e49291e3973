/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call from the Qt event loop. The signal handler writes
 * the signal number as one byte into a pipe. A socket notifier on the read end drains it and hands
 * the last number to the installed handler.
 */
#include "platform/Signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform::Signals {
namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int sig) {
  // errno is saved and restored so the interrupted code never sees a value changed by write.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  // The pipe is non-blocking, so a full pipe drops the byte rather than blocking inside the
  // handler.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void ignoreSigpipe() { ::signal(SIGPIPE, SIG_IGN); }

void installQuitHandler(std::function<void(int)> onQuit) {
  // One reader of the pipe for the life of the process; a later call replaces the handler.
  static std::function<void(int)> handler;
  handler = std::move(onQuit);
  if (g_pipe[0] < 0) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
      unsigned char byte = 0;
      int last = 0;
      while (::read(g_pipe[0], &byte, 1) == 1) last = byte;
      if (last != 0 && handler) handler(last);
    });
  }

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace platform::Signals
