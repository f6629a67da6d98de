/*
 * Puts the session's output-folder preparation and a save's closing message into desktop dialogs.
 */
#include "SaveMessages.h"

#include <QUrl>

#include "DesktopServices.h"
#include "session/Saving.h"

bool outputFolderReady(QWidget* parent, const std::filesystem::path& folder) {
  const quorvel::OutputFolderMade made = quorvel::prepareOutputFolder(folder);
  if (!made.ready) desktop().plainMessage(parent, QString::fromStdString(made.failure));
  return made.ready;
}

void showSaveFinished(QWidget* parent, const QString& text, const std::filesystem::path& folder, bool wroteSomething) {
  // With nothing written, there is no folder to offer, so only the text is shown.
  if (!wroteSomething) {
    desktop().plainMessage(parent, text);
    return;
  }
  // The folder as the user typed it may be relative; the file manager needs it whole.
  std::error_code error;
  // The error_code overload does not throw; on error the folder is shown as given.
  const std::filesystem::path whole = std::filesystem::absolute(folder, error);
  const QString shown = QString::fromStdString((error ? folder : whole).string());
  // The folder opens only when messageWithFolder returns true.
  if (desktop().messageWithFolder(parent, text, shown)) desktop().openPage(QUrl::fromLocalFile(shown));
}
