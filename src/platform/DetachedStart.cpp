#include "platform/DetachedStart.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// Everything the children need is prepared before the fork: after it only system calls run.
[[noreturn]] void runDetached(char* const* argv, int report) {
  if (::setsid() < 0) ::_exit(127);
  const pid_t grandchild = ::fork();
  // The middle process ends at once: the program is left to init.
  if (grandchild != 0) ::_exit(grandchild < 0 ? 127 : 0);
  // The program reports its id, then, only when the start fails, the error.
  const pid_t self = ::getpid();
  if (::write(report, &self, sizeof self) != static_cast<ssize_t>(sizeof self)) ::_exit(127);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0) ::_exit(127);
  ::dup2(null, STDIN_FILENO);
  ::dup2(null, STDOUT_FILENO);
  ::dup2(null, STDERR_FILENO);
  // Every descriptor but the report pipe (closed on exec) goes.
  const auto closeRange = [](unsigned first, unsigned last) {
    if (first > last) return;
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, last, 0U) == 0) return;
#endif
    for (unsigned fd = first; fd <= last && fd < 65536; ++fd) ::close(static_cast<int>(fd));
  };
  closeRange(3, static_cast<unsigned>(report) - 1);
  closeRange(static_cast<unsigned>(report) + 1, ~0U);
  if (::chdir("/") != 0) ::_exit(127);
  ::execv(argv[0], argv);
  // Only a failed start writes here: the parent reads end of file when the program started.
  const int error = errno;
  [[maybe_unused]] const ssize_t n = ::write(report, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

std::optional<pid_t> startDetached(const QString& program, const QStringList& arguments) {
  std::vector<std::string> strings{QFile::encodeName(program).toStdString()};
  for (const QString& argument : arguments) strings.push_back(argument.toLocal8Bit().toStdString());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(report[0]);
    runDetached(argv.data(), report[1]);
  }
  ::close(report[1]);
  pid_t started = -1;
  ssize_t n = 0;
  do {
    n = ::read(report[0], &started, sizeof started);
  } while (n < 0 && errno == EINTR);
  int execError = 0;
  ssize_t failed = 0;
  if (n == static_cast<ssize_t>(sizeof started) && started > 0) {
    do {
      failed = ::read(report[0], &execError, sizeof execError);
    } while (failed < 0 && errno == EINTR);
  }
  ::close(report[0]);
  // The middle process ends at once; it is reaped here so that it leaves nothing behind.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof started) || started <= 0) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || failed > 0) return std::nullopt;
  return started;
}

}  // namespace platform
