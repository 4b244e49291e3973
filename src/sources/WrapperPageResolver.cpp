/*
 * Holds the one process-wide wrapper page resolver and adapts its Result-based answers to the
 * download manager's URL-or-text completion.
 */
#include "sources/WrapperPageResolver.h"

#include <QMetaObject>

namespace sources {
namespace {
// Not owned; install replaces it, and installing null leaves none.
WrapperPageResolver* g_installed = nullptr;
}  // namespace

WrapperPageResolver* WrapperPageResolver::installed() { return g_installed; }

void WrapperPageResolver::install(WrapperPageResolver* resolver) { g_installed = resolver; }

void resolveWrapperPage(const QUrl& url, manager::IntakeService::ResolveCompletion completion) {
  WrapperPageResolver* resolver = WrapperPageResolver::installed();
  if (!resolver) {
    // The error goes through a Task's answerSoon rather than straight to the completion.
    auto* task = new Task<QUrl>([completion](const Result<QUrl>& r) { completion(std::nullopt, r.error().description); });
    task->answerSoon(SourceError{QStringLiteral("WrapperPageResolver"), -1,
                                 QStringLiteral("Page resolution is not available")});
    return;
  }
  resolver->resolve(url, [completion](const Result<QUrl>& result) {
    if (result.ok()) {
      // Success carries an empty error text.
      completion(result.value(), QString());
    } else {
      completion(std::nullopt, result.error().description);
    }
  });
}

}  // namespace sources
