/*
 * Builds a PreviewContent from a file's first bytes. `previewContent` reads up to kPreviewBytes,
 * answers an empty file or an empty read with a message, and asks Qt's image readers whether the
 * bytes hold a picture format. When a format is found, `showPicture` either reports a file above
 * kPictureBytes as too big, or reads the whole file and decodes it at a bounded size. If decoding
 * fails, its note is kept and the bytes fall through to `showTextOrHex`, which picks text or a hex
 * dump. Notes pile up in content.note, one per line.
 */
#include "PreviewContent.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <span>

#include "logic/HexDump.h"
#include "logic/PreviewRules.h"
#include "logic/TextDecoding.h"

namespace {

QString qText(const std::string& text) { return QString::fromStdString(text); }

std::span<const std::uint8_t> spanOf(const QByteArray& bytes) {
  // The span views the array's bytes without copying and is valid only while that array lives and
  // is unchanged.
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// The picture format Qt's readers find in the bytes; empty when none.
QByteArray pictureFormat(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader::imageFormat(&buffer);
}

struct Decoded {
  QImage picture;
  QSize size;  // as the file has it
  QString error;
};

// Decodes no larger than kPictureSide a side, so that a huge picture costs
// no more memory than a large one.
Decoded decodePicture(const QByteArray& bytes, const QByteArray& format) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  Decoded decoded;
  decoded.size = reader.size();
  if (decoded.size.isValid() &&
      (decoded.size.width() > wizard::kPictureSide || decoded.size.height() > wizard::kPictureSide))
    reader.setScaledSize(decoded.size.scaled(wizard::kPictureSide, wizard::kPictureSide, Qt::KeepAspectRatio));
  decoded.picture = reader.read();
  if (decoded.picture.isNull()) decoded.error = reader.errorString();
  // When the header gives no size, the decoded picture's own size is reported instead, which is
  // empty if decoding failed too.
  if (!decoded.size.isValid()) decoded.size = decoded.picture.size();
  return decoded;
}

void addNote(PreviewContent& content, const QString& note) {
  if (note.isEmpty()) return;
  // The first note is taken as it is; each later one goes on a new line.
  content.note = content.note.isEmpty() ? note : content.note + "\n" + note;
}

void showFailure(PreviewContent& content, const std::string& failure) {
  if (!failure.empty()) addNote(content, qText(wizard::readFailureText(failure)));
}

// Text when the bytes read as text, else their hex dump.
void showTextOrHex(PreviewContent& content, const FileStart& start) {
  const std::span<const std::uint8_t> bytes = spanOf(start.bytes);
  content.shown = bytes.size();
  // The second argument tells decodeText whether the bytes are only the start of a longer file, as
  // when 64 bytes are read of a 100-byte file.
  if (const std::optional<wizard::DecodedText> text = wizard::decodeText(bytes, bytes.size() < content.size)) {
    content.kind = PreviewContent::Kind::Text;
    content.text = QString::fromStdString(text->utf8);
    addNote(content, "Text, " + qText(wizard::encodingName(text->encoding)));
  } else {
    content.kind = PreviewContent::Kind::Hex;
    content.text = QString::fromStdString(wizard::hexDump(bytes));
  }
  showFailure(content, start.failure);
}

// False, with a note, when the picture could not be read or decoded: the
// file is then shown as its bytes are.
bool showPicture(PreviewContent& content, const FileStart& start, const QByteArray& format, const FileStartReader& read,
                 quorvel::JobContext& job) {
  const QString kind = QString::fromLatin1(format).toUpper();
  // A picture too big to decode still counts as handled: it returns true, so its bytes are not
  // shown as text or hex either.
  if (content.size > wizard::kPictureBytes) {
    content.kind = PreviewContent::Kind::Message;
    content.text = qText(wizard::pictureTooBigText(content.size));
    addNote(content, kind + " picture");
    return true;
  }
  // The first read is reused when it already covers the whole file; otherwise the file is read
  // again up to its full size.
  const FileStart whole = start.bytes.size() >= static_cast<qsizetype>(content.size) ? start : read(content.size, job);
  // On a stop, the content is left as it stands, still of Message kind.
  if (job.stopRequested()) return true;
  const Decoded decoded = decodePicture(whole.bytes, format);
  if (decoded.picture.isNull()) {
    addNote(content, "It looks like a " + kind + " picture, but it could not be decoded: " + decoded.error + ".");
    // False sends the caller on to showTextOrHex, and this note stays in the content.
    return false;
  }
  content.kind = PreviewContent::Kind::Picture;
  content.picture = decoded.picture;
  // shown counts the bytes actually read, which are fewer than the size when the whole-file read
  // stopped short.
  content.shown = static_cast<std::uint64_t>(whole.bytes.size());
  addNote(content, QString("%1 picture, %2 × %3 pixels").arg(kind).arg(decoded.size.width()).arg(decoded.size.height()));
  showFailure(content, whole.failure);
  return true;
}

}  // namespace

PreviewContent previewContent(const QString& name, std::uint64_t size, const FileStartReader& read,
                              quorvel::JobContext& job) {
  PreviewContent content;
  content.name = name;
  content.size = size;
  if (size == 0) {
    content.text = wizard::kEmptyFile;
    return content;
  }
  const FileStart start = read(std::min(size, wizard::kPreviewBytes), job);
  // A stopped job gets an empty Message content back.
  if (job.stopRequested()) return content;
  if (start.bytes.isEmpty()) {
    // An empty read with no reason given gets a reason of its own, so the message always says why.
    content.text = qText(wizard::readFailureText(start.failure.empty() ? "it gave no bytes." : start.failure));
    return content;
  }
  // The format is scoped to this statement. When no format is found, or the picture fails to
  // decode, control falls through to text or hex.
  if (const QByteArray format = pictureFormat(start.bytes); !format.isEmpty())
    if (showPicture(content, start, format, read, job)) return content;
  showTextOrHex(content, start);
  return content;
}
