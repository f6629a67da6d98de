#pragma once
// What the wizard's save screens say around a save: why an output folder
// takes no file, before anything runs; and the save's last word, which
// offers to open the folder when something was written there.
#include <QString>
#include <filesystem>

class QWidget;

// Makes the output folder and proves it takes a file; when it does not,
// says why in a plain box and returns false.
bool outputFolderReady(QWidget* parent, const std::filesystem::path& folder);

// The save's last message; with "Open folder", which opens `folder` in the
// desktop's file manager, when the save wrote something.
void showSaveFinished(QWidget* parent, const QString& text, const std::filesystem::path& folder, bool wroteSomething);
