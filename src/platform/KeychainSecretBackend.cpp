#include "platform/KeychainSecretBackend.h"

#include <qt6keychain/keychain.h>

namespace platform {
namespace {

SecretOutcome outcomeOf(const QKeychain::Job& job) {
  SecretOutcome outcome;
  switch (job.error()) {
    case QKeychain::NoError: outcome.status = SecretOutcome::Status::ok; break;
    case QKeychain::EntryNotFound: outcome.status = SecretOutcome::Status::notFound; break;
    default: outcome.status = SecretOutcome::Status::failed; break;
  }
  if (!outcome.ok()) outcome.errorText = job.errorString();
  return outcome;
}

// Starts a job that deletes itself once it has answered. A job the store gave up on is left to
// finish on its own: deleting a running job would leave the library's callback a dangling job.
void run(QKeychain::Job* job, const QString& key, SecretBackend::Done done,
         std::function<void(QKeychain::Job&, SecretOutcome&)> read = {}) {
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(key);
  QObject::connect(job, &QKeychain::Job::finished, job,
                   [done = std::move(done), read = std::move(read)](QKeychain::Job* finished) {
                     SecretOutcome outcome = outcomeOf(*finished);
                     if (outcome.ok() && read) read(*finished, outcome);
                     done(outcome);
                   });
  job->start();
}

}  // namespace

KeychainSecretBackend::KeychainSecretBackend(QString service) : service_(std::move(service)) {}

void KeychainSecretBackend::read(const QString& key, Done done) {
  run(new QKeychain::ReadPasswordJob(service_), key, std::move(done), [](QKeychain::Job& job, SecretOutcome& outcome) {
    outcome.data = static_cast<QKeychain::ReadPasswordJob&>(job).textData().toUtf8();
  });
}

void KeychainSecretBackend::write(const QString& key, const QByteArray& data, Done done) {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setTextData(QString::fromUtf8(data));
  run(job, key, std::move(done));
}

void KeychainSecretBackend::remove(const QString& key, Done done) {
  run(new QKeychain::DeletePasswordJob(service_), key, std::move(done));
}

}  // namespace platform
