#pragma once
// The preview beside a screen's file list: the selected file's name, its
// size and how much of it is shown, then its picture scaled down to the
// pane, its text, or its hex dump; a hint when no file is selected and a
// sentence when the file could not be read. It shows what it is given; the
// screen reads through a PreviewReader.
#include <QImage>
#include <QWidget>
#include <cstdint>

#include "PreviewContent.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

class PreviewPane : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewPane(QWidget* parent = nullptr);

  // No file: an empty pane with a short hint.
  void showHint(const QString& text);
  // The file being read: its name and size over a line that says so.
  void showReading(const QString& name, std::uint64_t size);
  void showContent(const PreviewContent& content);
  // Opens the pane where the splitter it lies in has it collapsed.
  void reveal();

 signals:
  // A file's content, or why there is none, is on show.
  void contentShown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showCaption(const QString& name, const QString& detail, const QString& note);
  void showMessage(const QString& text);
  void fitPicture();

  QLabel* name_;
  QLabel* detail_;
  QLabel* note_;
  QStackedWidget* pages_;
  QLabel* message_;
  QLabel* picture_;
  QPlainTextEdit* text_;
  QPlainTextEdit* hex_;
  QImage image_;  // as decoded; the label shows it scaled to fit
};
