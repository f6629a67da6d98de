/*
 * Runs job reports on the interface thread. `run` calls at once when it is already on the bridge's
 * own thread. From any other thread it posts the call there and blocks the worker on a condition
 * variable until the posted call has run or `detach` sets the flag. Each report override wraps its
 * callback in `run`, converting text to QString first, and `startJob` and `endJob` tie a
 * JobRunner's worker to a bridge.
 */
#include "GuiJobBridge.h"

#include <QThread>
#include <memory>

void GuiJobBridge::run(std::function<void()> call) {
  if (QThread::currentThread() == thread()) {
    if (!detached()) call();
    return;
  }
  if (detached()) return;
  // Shared with the posted lambda, so the flag outlives this frame when the wait ends by a detach
  // before the posted call has run.
  auto done = std::make_shared<bool>(false);
  // Posted to this object, so a bridge deleted meanwhile drops the call.
  QMetaObject::invokeMethod(
      this,
      [this, call = std::move(call), done] {
        if (!detached()) call();
        {
          std::lock_guard lock(mutex_);
          *done = true;
        }
        ran_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  // The predicate reads detached_ directly because the lock is already held here; calling
  // detached() would lock the same mutex again.
  ran_.wait(lock, [&] { return *done || detached_; });
}

void GuiJobBridge::detach() {
  {
    std::lock_guard lock(mutex_);
    detached_ = true;
  }
  ran_.notify_all();
}

void GuiJobBridge::statusChanged(const std::string& text) {
  run([this, text = QString::fromStdString(text)] {
    if (onStatus) onStatus(text);
  });
}

void GuiJobBridge::progressRangeChanged(std::int64_t low, std::int64_t high) {
  run([this, low, high] {
    if (onProgressRange) onProgressRange(low, high);
  });
}

void GuiJobBridge::progressChanged(std::int64_t position) {
  run([this, position] {
    if (onProgress) onProgress(position);
  });
}

void GuiJobBridge::detailChanged(const std::string& text) {
  run([this, text = QString::fromStdString(text)] {
    if (onDetail) onDetail(text);
  });
}

void GuiJobBridge::message(const std::string& text) {
  run([this, text = QString::fromStdString(text)] {
    if (onMessage) onMessage(text);
  });
}

void startJob(quorvel::JobRunner& runner, GuiJobBridge& bridge, std::function<void(quorvel::JobContext&)> work,
              std::function<void()> finished) {
  runner.wait();  // the last job's worker may still be on its way out
  const bool started = runner.start([&bridge, work = std::move(work), finished](quorvel::JobContext& context) {
    work(context);
    bridge.run(finished);
  });
  // When start refuses, no worker will ever call finished, so it runs here on the calling thread
  // instead.
  if (!started) finished();
}

void endJob(quorvel::JobRunner& runner, GuiJobBridge& bridge) {
  // Detaching comes before end and wait: a worker blocked inside run would otherwise never return,
  // and wait would not come back.
  bridge.detach();
  runner.end();
  runner.wait();
}
