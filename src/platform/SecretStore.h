#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace platform {

class Clock;
class Timer;

// What one job of the secret store came to.
struct SecretOutcome {
  enum class Status { ok, notFound, failed };
  Status status = Status::failed;
  QByteArray data;    // a read's stored bytes
  QString errorText;  // why it failed (or the store's words for a missing item)

  bool ok() const { return status == Status::ok; }
};

// The desktop's secret store as one operation at a time sees it. Each call answers at most once
// through `done`, on the main thread; it may never answer (a locked keyring waits on its prompt).
// `done` stays safe to call after the store has given up on the job.
class SecretBackend {
 public:
  using Done = std::function<void(const SecretOutcome&)>;
  virtual ~SecretBackend() = default;
  virtual void read(const QString& key, Done done) = 0;
  virtual void write(const QString& key, const QByteArray& data, Done done) = 0;
  virtual void remove(const QString& key, Done done) = 0;
};

// The secret store of the program: jobs run one at a time, in the order they were asked for, and
// a job that has not answered after `kJobTimeoutMs` (on the platform clock) fails, so one that
// waits on a prompt for ever never holds the others. Nobody waits for it: each job reports to its
// completion, which is skipped when its context object is gone. Lives on the main thread.
class SecretStore : public QObject {
  Q_OBJECT
 public:
  static constexpr int64_t kJobTimeoutMs = 60000;
  using Completion = std::function<void(const SecretOutcome&)>;

  SecretStore(std::unique_ptr<SecretBackend> backend, Clock& clock, QObject* parent = nullptr);
  ~SecretStore() override;

  void read(const QString& key, QObject* context, Completion done);
  void write(const QString& key, const QByteArray& data, QObject* context = nullptr, Completion done = {});
  void remove(const QString& key, QObject* context = nullptr, Completion done = {});

  // Jobs asked for and not yet finished (the running one included).
  size_t pendingJobs() const { return queue_.size(); }

 signals:
  void idle();

 private:
  enum class Kind { read, write, remove };
  struct Job {
    Kind kind;
    QString key;
    QByteArray data;
    QPointer<QObject> context;
    bool hasContext = false;
    Completion done;
  };
  void enqueue(Job job);
  void startNext();
  void finish(uint64_t serial, const SecretOutcome& outcome);

  std::unique_ptr<SecretBackend> backend_;
  std::unique_ptr<Timer> timeout_;
  std::deque<Job> queue_;
  bool running_ = false;
  uint64_t serial_ = 0;  // of the running job
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace platform
