#pragma once
// Looking at a screen's preview pane as a user does: which view it shows,
// what its caption says, and waiting until it shows a file.
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <filesystem>
#include <fstream>
#include <string>

#include "PreviewPane.h"
#include "ScreenTestSupport.h"
#include "logic/PreviewRules.h"

namespace screentest {

inline PreviewPane* paneOf(QWidget* screen) { return part<PreviewPane>(screen, "previewPane"); }

enum class PreviewView { Message, Picture, Text, Hex };

inline PreviewView previewView(QWidget* screen) {
  PreviewPane* pane = paneOf(screen);
  if (part<QLabel>(screen, "previewPicture")->isVisibleTo(pane)) return PreviewView::Picture;
  if (part<QPlainTextEdit>(screen, "previewText")->isVisibleTo(pane)) return PreviewView::Text;
  if (part<QPlainTextEdit>(screen, "previewHex")->isVisibleTo(pane)) return PreviewView::Hex;
  return PreviewView::Message;
}

inline QString previewName(QWidget* screen) { return part<QLabel>(screen, "previewName")->text(); }
inline QString previewDetail(QWidget* screen) { return part<QLabel>(screen, "previewDetail")->text(); }
inline QString previewNote(QWidget* screen) { return part<QLabel>(screen, "previewNote")->text(); }
inline QString previewMessage(QWidget* screen) { return part<QLabel>(screen, "previewMessage")->text(); }
inline QString previewText(QWidget* screen) { return part<QPlainTextEdit>(screen, "previewText")->toPlainText(); }
inline QPixmap previewPicture(QWidget* screen) { return part<QLabel>(screen, "previewPicture")->pixmap(); }

// The hex view's lines, without the end of the last.
inline QString previewHex(QWidget* screen) {
  QString text = part<QPlainTextEdit>(screen, "previewHex")->toPlainText();
  while (text.endsWith('\n')) text.chop(1);
  return text;
}

// What hexdump -C shows of `bytes`, without its closing offset line.
inline QString hexdumpOf(const std::string& bytes) {
  quorvel::test::TempFolder folder;
  const std::filesystem::path file = folder.path() / "bytes";
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const quorvel::test::CommandResult r = quorvel::test::runCommand({"hexdump", "-C", file.string()});
  if (r.exitCode != 0) qFatal("hexdump failed: %s", r.err.c_str());
  QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
  lines.removeLast();
  return lines.join('\n');
}

// Runs the event loop until the pane shows the file `name` and no longer
// says it is reading it. The bound keeps a broken screen from hanging the
// run; it is not a measure.
inline bool previewShows(QWidget* screen, const QString& name) {
  constexpr int kLongest = 120000;
  QSignalSpy shown(paneOf(screen), &PreviewPane::contentShown);
  while (previewName(screen) != name || (previewView(screen) == PreviewView::Message &&
                                         previewMessage(screen) == wizard::kPreviewReading))
    if (!shown.wait(kLongest)) return false;
  return true;
}

// The pane's width in its splitter; 0 when collapsed.
inline int paneWidth(QWidget* screen) {
  auto* splitter = qobject_cast<QSplitter*>(paneOf(screen)->parentWidget());
  return splitter->sizes().at(splitter->indexOf(paneOf(screen)));
}

// Drags the splitter's last handle to the far end, as a user closes the pane.
inline void collapsePane(QWidget* screen) {
  auto* splitter = qobject_cast<QSplitter*>(paneOf(screen)->parentWidget());
  QList<int> sizes = splitter->sizes();
  const int index = splitter->indexOf(paneOf(screen));
  sizes[index - 1] += sizes[index];
  sizes[index] = 0;
  splitter->setSizes(sizes);
}

}  // namespace screentest

Q_DECLARE_METATYPE(screentest::PreviewView)
