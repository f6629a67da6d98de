#pragma once
// Reads for the preview on a thread of its own, one read at a time, apart
// from the screen's jobs. The latest request wins: a request while a read
// runs tells that read to stop and waits its turn, and only the result of
// a read nobody has moved away from is handed on. A screen stops the
// reader before any job of its own reads what the preview reads, and
// before it goes.
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "PreviewContent.h"
#include "io/JobContext.h"

class PreviewReader : public QObject {
  Q_OBJECT
 public:
  using Work = std::function<PreviewContent(quorvel::JobContext& job)>;

  explicit PreviewReader(QObject* parent = nullptr) : QObject(parent) {}
  ~PreviewReader() override { stop(); }

  // Runs `work` once the read under way, if any, has ended.
  void request(Work work);
  // Drops the request waiting and tells the read under way to stop; its
  // result is not handed on. Does not wait.
  void cancel();
  // As cancel(), and waits for the read under way to end. True when one was
  // running.
  bool stop();
  bool reading() const { return running_ != 0; }

 signals:
  // On the interface thread: the latest request's content.
  void contentRead(const PreviewContent& content);

 private:
  void launch(Work work);
  void ended(quint64 read, const PreviewContent& content);

  std::thread worker_;
  std::unique_ptr<quorvel::JobContext> job_;
  quint64 reads_ = 0;    // reads started
  quint64 running_ = 0;  // the running read's number; 0 for none
  bool wanted_ = false;  // whether its result is to be handed on
  std::optional<Work> waiting_;
};
