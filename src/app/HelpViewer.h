#pragma once
// The program's own viewer for its shipped help pages, for machines where no
// browser opens them: a window of its own with Back, Forward and Close that
// follows the pages' links between each other.
#include <QDialog>
#include <QUrl>

class QTextBrowser;

class HelpViewer : public QDialog {
  Q_OBJECT
 public:
  HelpViewer(const QUrl& page, QWidget* parent);

  // Shows `page` in the viewer of `parent`'s window, made on first use.
  static HelpViewer* open(QWidget* parent, const QUrl& page);

  QTextBrowser* browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};
