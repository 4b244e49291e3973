#pragma once

#include "manager/ports/NeighbourServices.h"
#include "sources/Result.h"

#include <QUrl>

namespace sources {

// Follows a file host's download page to the file it leads to. The program installs one (a hidden
// web page, in its own library); the link resolver and the download manager reach it through here.
class WrapperPageResolver {
 public:
  using Completion = Task<QUrl>::Completion;
  virtual ~WrapperPageResolver() = default;

  // Answers once, on the main thread, with the file's URL or an error (unless aborted first).
  virtual Request resolve(const QUrl& url, Completion completion) = 0;

  // The installed resolver (not owned), or null.
  static WrapperPageResolver* installed();
  static void install(WrapperPageResolver* resolver);
};

// The download manager's form of a wrapper resolution: the installed resolver's answer as a final
// URL or an error text, exactly once on the main thread. Without a resolver it answers with an error.
void resolveWrapperPage(const QUrl& url, manager::IntakeService::ResolveCompletion completion);

}  // namespace sources
