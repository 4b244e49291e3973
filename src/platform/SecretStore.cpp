#include "platform/SecretStore.h"

#include "platform/Clock.h"


namespace platform {

SecretStore::SecretStore(std::unique_ptr<SecretBackend> backend, Clock& clock, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), timeout_(std::make_unique<Timer>(clock)) {
  timeout_->setSingleShot(true);
  timeout_->onTimeout = [this] {
    SecretOutcome outcome;
    outcome.errorText = QStringLiteral("The keychain did not answer within %1 s").arg(kJobTimeoutMs / 1000);
    finish(serial_, outcome);
  };
}

SecretStore::~SecretStore() = default;

void SecretStore::read(const QString& key, QObject* context, Completion done) {
  enqueue({Kind::read, key, {}, context, context != nullptr, std::move(done)});
}

void SecretStore::write(const QString& key, const QByteArray& data, QObject* context, Completion done) {
  enqueue({Kind::write, key, data, context, context != nullptr, std::move(done)});
}

void SecretStore::remove(const QString& key, QObject* context, Completion done) {
  enqueue({Kind::remove, key, {}, context, context != nullptr, std::move(done)});
}

void SecretStore::enqueue(Job job) {
  queue_.push_back(std::move(job));
  if (!running_) startNext();
}

void SecretStore::startNext() {
  if (running_ || queue_.empty()) return;
  running_ = true;
  const uint64_t serial = ++serial_;
  // The backend may answer long after this job was given up, or after the store is gone.
  std::weak_ptr<int> alive = alive_;
  auto done = [this, alive, serial](const SecretOutcome& outcome) {
    if (alive.expired()) return;
    finish(serial, outcome);
  };
  timeout_->start(kJobTimeoutMs);
  const Job& job = queue_.front();
  switch (job.kind) {
    case Kind::read: backend_->read(job.key, done); break;
    case Kind::write: backend_->write(job.key, job.data, done); break;
    case Kind::remove: backend_->remove(job.key, done); break;
  }
}

void SecretStore::finish(uint64_t serial, const SecretOutcome& outcome) {
  if (!running_ || serial != serial_) return;  // a job already given up
  timeout_->stop();
  Job job = std::move(queue_.front());
  queue_.pop_front();
  running_ = false;
  // The next job starts on the next turn, so a completion that asks for another job finds the
  // queue in order and a backend that answers at once never nests.
  QMetaObject::invokeMethod(this, &SecretStore::startNext, Qt::QueuedConnection);
  if (job.done && (!job.hasContext || job.context)) job.done(outcome);
  if (queue_.empty()) emit idle();
}


}  // namespace platform
