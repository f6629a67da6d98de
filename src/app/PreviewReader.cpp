/*
 * Runs one preview read at a time on a worker thread and hands its content back through a queued
 * call to this object. Each launch numbers its read, and ended() ignores any number but the
 * running one. That drops a result posted before stop() or by an earlier read. A request made
 * while a read runs stops that read and waits, and ended() launches it.
 */
#include "PreviewReader.h"

#include <QMetaObject>
#include <exception>

#include "logic/PreviewRules.h"

void PreviewReader::request(Work work) {
  if (running_ == 0) {
    launch(std::move(work));
    return;
  }
  // Clearing wanted_ keeps the stopped read's content from being emitted.
  cancel();
  waiting_ = std::move(work);
}

void PreviewReader::cancel() {
  waiting_.reset();
  if (running_ == 0) return;
  wanted_ = false;
  job_->requestStop();
}

bool PreviewReader::stop() {
  cancel();
  if (running_ == 0) return false;
  worker_.join();
  job_.reset();
  running_ = 0;  // the end it has posted is dropped
  return true;
}

void PreviewReader::launch(Work work) {
  // Numbers start at 1, so 0 can mean no read is running.
  running_ = ++reads_;
  wanted_ = true;
  job_ = std::make_unique<quorvel::JobContext>();
  worker_ = std::thread([this, read = running_, job = job_.get(), work = std::move(work)] {
    PreviewContent content;
    try {
      content = work(*job);
    } catch (const std::exception& error) {
      content.text = QString::fromStdString(wizard::readFailureText(error.what()));
    }
    // Posted to this object: dropped with it, should the screen be gone.
    QMetaObject::invokeMethod(
        this, [this, read, content = std::move(content)] { ended(read, content); }, Qt::QueuedConnection);
  });
}

void PreviewReader::ended(quint64 read, const PreviewContent& content) {
  if (read != running_) return;
  // The worker's last step is the post, so the join only waits for its lambda to return.
  worker_.join();
  job_.reset();
  running_ = 0;
  if (waiting_) {
    Work next = std::move(*waiting_);
    waiting_.reset();
    launch(std::move(next));
    return;
  }
  if (wanted_) emit contentRead(content);
}
