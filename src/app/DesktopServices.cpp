/*
 * Provides the real implementation behind desktop(). A SystemDesktop built on first use shows Qt
 * message boxes and file dialogs, opens pages, keeps the window place in QSettings and ends the
 * process. Every message box goes through showBox for a common minimum width.
 * replaceDesktopServices swaps the installed object and returns the old one, and shipped help
 * pages resolve to local files through shippedFile.
 */
#include "DesktopServices.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QPushButton>
#include <cstdlib>

#include "HelpViewer.h"
#include "ShippedFiles.h"
#include "WizardState.h"

namespace {

constexpr const char* kWindowPlaceKey = "window/place";

// One settings store for the whole process, created on first use.
QSettings& settings() {
  static QSettings stored("Quorvel", "Draxmoor");
  return stored;
}

// A box wide enough for the application title in its caption: a short
// text alone would cut the title off.
int showBox(QMessageBox& box) {
  box.setStyleSheet("QLabel#qt_msgbox_label { min-width: 320px; }");
  return box.exec();
}
constexpr const char* kOpenFolder = "Open folder";

class SystemDesktop : public DesktopServices {
 public:
  void information(QWidget* parent, const QString& text) override {
    QMessageBox box(QMessageBox::Information, kApplicationTitle, text, QMessageBox::Ok, parent);
    showBox(box);
  }
  void plainMessage(QWidget* parent, const QString& text) override {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
    showBox(box);
  }
  bool question(QWidget* parent, const QString& text) override {
    QMessageBox box(QMessageBox::Question, kApplicationTitle, text, QMessageBox::Yes | QMessageBox::No, parent);
    return showBox(box) == QMessageBox::Yes;
  }
  bool messageWithFolder(QWidget* parent, const QString& text, const QString& folder) override {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
    // An extra button beside OK, with the folder as its tooltip; the method returns true only when
    // this button closed the box.
    QPushButton* open = box.addButton(kOpenFolder, QMessageBox::ActionRole);
    open->setToolTip(folder);
    showBox(box);
    return box.clickedButton() == open;
  }
  QString openFileName(QWidget* parent, const QString& caption, const QString& filter) override {
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
  }
  QString appendFileName(QWidget* parent, const QString& caption, const QString& filter) override {
    const std::unique_ptr<QFileDialog> dialog = appendFileDialog(parent, caption, filter);
    // Empty when the dialog is cancelled or returns no file; otherwise the first selected file.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().constFirst();
  }
  QString existingFolder(QWidget* parent, const QString& caption) override {
    return QFileDialog::getExistingDirectory(parent, caption);
  }
  bool openPage(const QUrl& page) override { return QDesktopServices::openUrl(page); }
  void showHelp(QWidget* parent, const QUrl& page) override { HelpViewer::open(parent, page); }
  QRect savedWindowPlace() override { return settings().value(kWindowPlaceKey).toRect(); }
  void saveWindowPlace(const QRect& place) override { settings().setValue(kWindowPlaceKey, place); }
  // std::_Exit ends at once, running no atexit handlers and no static destructors.
  void endProcess(int exitCode) override { std::_Exit(exitCode); }
};

// Holds whichever implementation is installed, which is a SystemDesktop until it is replaced.
std::unique_ptr<DesktopServices>& installed() {
  static std::unique_ptr<DesktopServices> services = std::make_unique<SystemDesktop>();
  return services;
}

QUrl shippedPage(const QString& name) {
  // The page name is resolved through shippedFile from its two help paths.
  return QUrl::fromLocalFile(shippedFile("quorvel/help/" + name, "help/" + name));
}

}  // namespace

DesktopServices& desktop() { return *installed(); }

// A save dialog names new files; not confirming overwrites lets it pick an
// existing one too, which is then added to, not replaced.
std::unique_ptr<QFileDialog> appendFileDialog(QWidget* parent, const QString& caption, const QString& filter) {
  auto dialog = std::make_unique<QFileDialog>(parent, caption, QString(), filter);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  return dialog;
}

std::unique_ptr<DesktopServices> replaceDesktopServices(std::unique_ptr<DesktopServices> services) {
  // The current object is moved out before the new one is installed, so the caller owns the
  // previous object.
  std::unique_ptr<DesktopServices> previous = std::move(installed());
  installed() = std::move(services);
  return previous;
}

QUrl userGuidePage() { return shippedPage("user-guide.html"); }
QUrl productPage() { return shippedPage("products.html"); }
