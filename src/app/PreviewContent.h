#pragma once
// What the preview shows of one file, made from the file's first bytes on
// the preview's worker: a picture through Qt's image readers (the format
// found from the content, never the name), text in the encoding its bytes
// show, or a hex dump of the rest. Nothing of it is written anywhere.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "io/JobContext.h"

// The first bytes of a file, as far as a read was asked for.
struct FileStart {
  QByteArray bytes;
  std::string failure;  // why the read stopped short of what was asked; empty when it did not
};

// Reads at most `limit` bytes from the file's start, and no more once the
// job's Stop is requested.
using FileStartReader = std::function<FileStart(std::uint64_t limit, quorvel::JobContext& job)>;

struct PreviewContent {
  enum class Kind { Message, Picture, Text, Hex };
  Kind kind = Kind::Message;
  QString name;
  std::uint64_t size = 0;   // the file's
  std::uint64_t shown = 0;  // bytes from its start that the view shows
  QImage picture;           // no larger than kPictureSide a side
  QString text;             // the text, the hex dump, or the message
  QString note;             // the encoding, the picture's format, what could not be read
};

// Reads the file through `read` as far as its kind needs: the preview's
// window for text and hex, the whole file for a picture of up to
// kPictureBytes.
PreviewContent previewContent(const QString& name, std::uint64_t size, const FileStartReader& read,
                              quorvel::JobContext& job);
