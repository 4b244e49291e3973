#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The native-messaging host: how a browser reaches the program from its extension. The browser
// starts `dravolin` with pipes on its standard input and output: Chromium-family browsers with the
// extension's origin ("chrome-extension://<id>/") as first argument, Firefox with the path of our
// manifest and then the add-on id; `--native-messaging` asks for the mode by hand.
//
// In this mode the program opens no window and needs no display, stores nothing, and writes only
// frames to standard output (diagnostics go to standard error). Each request (a frame or a bare
// JSON object, see NativeMessageReader) is relayed to the running instance over the instance
// socket and its one reply is written back as a frame, in the order of the requests. Without a
// running instance the host starts the program itself, detached, and waits for it. The host ends
// with status 0 at the end of its input (after answering every complete request) or when its
// output is closed, with status 1 on a request over the size limit or on input that is not native
// messaging (each noted as such on standard error); SIGTERM, SIGINT and SIGHUP end it at once.
// Any request its framing admits (up to 1 MiB) reaches the instance, whatever it holds.

// The caller (origin or add-on id; empty for --native-messaging) when `arguments` (without the
// program's own name) ask for host mode.
std::optional<QString> nativeHostCaller(const QStringList& arguments);

struct NativeHostOptions {
  QString caller;
  // The program started when no instance runs (none: the running executable).
  QString program;
  int startTimeoutMs = 20000;
  // A reply waits for its add: a file host's page followed, then the link's probes, each bounded.
  // Reaching the instance and having the request taken by it (behind other requests) each have
  // this bound as well.
  int replyTimeoutMs = 300000;
};

// Runs the host on this process's standard input and output; returns the exit status.
int runNativeHost(const NativeHostOptions& options);

}  // namespace app
