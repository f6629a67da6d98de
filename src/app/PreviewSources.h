#pragma once
// Where the preview's bytes come from: a scanned entry, streamed by its
// parser through a ContentWindow that stops the parser once it is full, or
// a carved file, read from the volume as its save reads it. Both give up
// as soon as the preview's job is told to stop.
#include <memory>

#include "PreviewContent.h"
#include "fs/EntryTypes.h"
#include "io/VolumeView.h"
#include "raw/CarvingEngine.h"

namespace quorvel {
class ScanSession;
}

FileStartReader entryStart(std::shared_ptr<quorvel::ScanSession> session, quorvel::EntryId id);
FileStartReader carvedFileStart(quorvel::VolumeView view, quorvel::raw::CarvedFile file);
