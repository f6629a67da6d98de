#pragma once
// A desktop for GUI tests: records every message and page, answers
// questions and dialogs from scripted values, and never ends the process.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>

#include "DesktopServices.h"

class RecordingDesktop : public DesktopServices {
 public:
  void information(QWidget*, const QString& text) override {
    messages << text;
    if (onInformation) onInformation(text);
  }
  void plainMessage(QWidget*, const QString& text) override { plainMessages << text; }
  bool question(QWidget*, const QString& text) override {
    questions << text;
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Recorded with the plain messages, as the box is one; the folder apart.
  bool messageWithFolder(QWidget*, const QString& text, const QString& folder) override {
    plainMessages << text;
    offeredFolders << folder;
    if (openFolder.empty()) return false;
    const bool chosen = openFolder.front();
    openFolder.pop_front();
    return chosen;
  }
  QString openFileName(QWidget*, const QString&, const QString& filter) override {
    openFilters << filter;
    return next(fileNames);
  }
  QString appendFileName(QWidget*, const QString&, const QString&) override { return next(fileNames); }
  QString existingFolder(QWidget*, const QString&) override { return next(folders); }
  bool openPage(const QUrl& page) override {
    pages << page;
    return browser;
  }
  void showHelp(QWidget*, const QUrl& page) override { helpShown << page; }
  QRect savedWindowPlace() override { return windowPlace; }
  void saveWindowPlace(const QRect& place) override { windowPlace = place; }
  void endProcess(int exitCode) override { endedWith = exitCode; }

  QStringList messages;       // information boxes, in order
  QStringList plainMessages;  // boxes without a caption
  QStringList questions;
  QStringList offeredFolders;  // the folder each "Open folder" box offered
  QList<QUrl> pages;
  QList<QUrl> helpShown;  // pages shown in the program's help viewer
  bool browser = true;    // whether openPage finds a browser
  QRect windowPlace;      // kept "between runs"
  QStringList openFilters;    // the filter of each open dialog, in order
  int endedWith = -1;         // the exit code the process would have ended with

  std::deque<bool> answers;       // for question(); No when empty
  std::deque<bool> openFolder;    // "Open folder" chosen; OK when empty
  std::deque<QString> fileNames;  // for the file dialogs; cancelled when empty
  std::deque<QString> folders;    // for the folder browser
  // Looks at the screens while an information box would be up.
  std::function<void(const QString&)> onInformation;

 private:
  static QString next(std::deque<QString>& values) {
    if (values.empty()) return {};
    QString value = values.front();
    values.pop_front();
    return value;
  }
};
