/*
 * Builds FileStartReader closures that gather up to `limit` leading bytes of a file for the
 * preview. One reads a scanned entry through its parser, the other a carved file's span of the
 * volume. Each checks the job's stop flag as bytes arrive and records failure text only when the
 * read fell short without a stop. An exception's message becomes the failure text instead.
 */
#include "PreviewSources.h"

#include <algorithm>
#include <exception>
#include <span>

#include "logic/PreviewRules.h"
#include "session/ContentWindow.h"
#include "session/ScanSession.h"

namespace {

// What a read that ended short says, when it ended on a fault and not on
// the preview's Stop.
std::string shortRead(std::uint64_t got, std::uint64_t wanted) {
  // Nothing read at all gets its own sentence rather than counts of bytes.
  if (got == 0) return "its content could not be read from the volume.";
  return wizard::shortReadText(got, wanted);
}

}  // namespace

FileStartReader entryStart(std::shared_ptr<quorvel::ScanSession> session, quorvel::EntryId id) {
  return [session = std::move(session), id](std::uint64_t limit, quorvel::JobContext& job) {
    const quorvel::FileSystemParser& parser = session->parser();
    FileStart start;
    quorvel::ContentWindow window(0, limit, [&](quorvel::Bytes data) {
      // Returning false tells the window to stop taking data, so a stopped preview ends the
      // parser's streaming.
      if (job.stopRequested()) return false;
      start.bytes.append(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
      return true;
    });
    try {
      const bool whole = parser.readContent(id, window);
      const std::uint64_t wanted = std::min(limit, parser.size(id));
      const auto got = static_cast<std::uint64_t>(start.bytes.size());
      // A failure means the parser neither finished nor filled the window, or fewer bytes arrived
      // than expected. For example, limit 4096 and size 1000 give wanted 1000, so 600 bytes is
      // short.
      if (!job.stopRequested() && ((!whole && !window.full()) || got < wanted)) start.failure = shortRead(got, wanted);
    } catch (const std::exception& error) {
      start.failure = error.what();
    }
    return start;
  };
}

FileStartReader carvedFileStart(quorvel::VolumeView view, quorvel::raw::CarvedFile file) {
  return [view, file](std::uint64_t limit, quorvel::JobContext& job) {
    // Reading in pieces of at most 1 MiB lets a stop be noticed between pieces.
    constexpr std::uint64_t kPiece = 1 << 20;
    const std::uint64_t wanted = std::min(limit, file.length);
    FileStart start;
    try {
      // The buffer is sized up front so each piece is read straight into it at offset `done`.
      start.bytes.resize(static_cast<qsizetype>(wanted));
      std::uint64_t done = 0;
      while (done < wanted && !job.stopRequested()) {
        const std::size_t count = static_cast<std::size_t>(std::min(kPiece, wanted - done));
        const std::int64_t got = view.readUpTo(
            file.start + done, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(start.bytes.data()) + done, count));
        // A read that returns nothing or an error ends the loop, and the shortfall is judged
        // below.
        if (got <= 0) break;
        done += static_cast<std::uint64_t>(got);
      }
      // This trims the buffer to the bytes actually read.
      start.bytes.resize(static_cast<qsizetype>(done));
      if (done < wanted && !job.stopRequested()) start.failure = shortRead(done, wanted);
    } catch (const std::exception& error) {
      start.failure = error.what();
    }
    return start;
  };
}
