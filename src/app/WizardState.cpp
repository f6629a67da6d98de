/*
 * Keeps the wizard state shared by every screen, and opens an image file, telling the user when
 * that fails.
 */
#include "WizardState.h"

#include <QFile>

#include "DesktopServices.h"
#include "WizardScreen.h"
#include "session/OpenImage.h"

WizardState& wizardState() {
  static WizardState state;
  return state;
}

bool openImageFile(WizardScreen* screen, quorvel::OpenImage& image, const QString& path) {
  if (image.open(QFile::encodeName(path).toStdString())) return true;
  // Without a screen the box is shown with no parent.
  if (screen)
    screen->tell("invalid handle ...");
  else
    desktop().information(nullptr, "invalid handle ...");
  return false;
}
