#include "WizardScreen.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <utility>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "CQuorvelAboutDlg.h"
#include "DesktopServices.h"
#include "WizardState.h"

namespace {
constexpr const char* kCloseQuestion = "Do you want to Close Application ?";
constexpr const char* kLinkCaption = "Explore more database products";
}  // namespace

WizardScreen::WizardScreen(quorvel::OpenImage& image, QWidget* parent) : QDialog(parent), image_(image) {
  // A screen is its own window even with a parent: the chain hides and
  // shows them one at a time.
  setWindowFlag(Qt::Window, true);
  setAttribute(Qt::WA_DeleteOnClose, false);
}

void WizardScreen::openNext(WizardScreen* next) {
  if (!next) return;
  next->show();
  hide();
}

void WizardScreen::goBack() {
  if (const QString job = jobBackEnds(); !job.isEmpty()) {
    if (!desktop().question(this, job + " is running. Stop it and go back?")) return;
    endRunningJob();
  }
  if (auto* parentScreen = qobject_cast<QWidget*>(parent())) parentScreen->show();
  hide();
  deleteLater();
}

void WizardScreen::setUpHelp(QToolButton* helpButton, QLabel* link) {
  if (helpButton) {
    auto* menu = new QMenu(helpButton);
    menu->addAction("Help", this, [this] { showPage(userGuidePage()); });
    menu->addAction("About", this, [this] {
      CQuorvelAboutDlg about(this);
      about.exec();
    });
    menu->addAction("Software Webpage", this, [this] { showPage(productPage()); });
    helpButton->setMenu(menu);
    helpButton->setPopupMode(QToolButton::InstantPopup);
  }
  if (link) {
    link->setText(QString("<a href=\"%1\">%2</a>").arg(productPage().toString(), kLinkCaption));
    link->setTextFormat(Qt::RichText);
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this, [this](const QString& page) { showPage(QUrl(page)); });
  }
}

// Without a browser the shipped pages open in the program's own viewer.
void WizardScreen::showPage(const QUrl& page) {
  if (desktop().openPage(page)) return;
  if (page.isLocalFile()) {
    desktop().showHelp(this, page);
    return;
  }
  desktop().information(this, "No web browser is there to open " + page.toString() + ".");
}

// Every screen stands where the last one stood, as large as it was (as the
// wizard was left on the last run, the first time), inside the screen.
void WizardScreen::setVisible(bool visible) {
  if (visible && !isVisible()) takeWizardPlace();
  QDialog::setVisible(visible);
}

void WizardScreen::takeWizardPlace() {
  QRect place = wizardState().windowPlace;
  if (!place.isValid()) place = desktop().savedWindowPlace();
  QScreen* screen = place.isValid() ? QGuiApplication::screenAt(place.center()) : nullptr;
  if (!screen) screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  QSize size = place.isValid() ? place.size() : this->size();
  size = size.expandedTo(minimumSizeHint()).boundedTo(available.size());
  QPoint topLeft = place.isValid() ? place.topLeft() : available.center() - QPoint(size.width() / 2, size.height() / 2);
  topLeft.setX(std::clamp(topLeft.x(), available.left(), available.right() + 1 - size.width()));
  topLeft.setY(std::clamp(topLeft.y(), available.top(), available.bottom() + 1 - size.height()));
  placing_ = true;
  setGeometry(QRect(topLeft, size));
  placing_ = false;
  rememberPlace();
}

void WizardScreen::rememberPlace() {
  if (placing_ || !isVisible() || wizardState().windowPlace == geometry()) return;
  wizardState().windowPlace = geometry();
  desktop().saveWindowPlace(geometry());
}

void WizardScreen::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  rememberPlace();
}

void WizardScreen::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  rememberPlace();
}

void WizardScreen::tell(const QString& text) {
  if (!isVisible()) {
    untold_ << text;
    return;
  }
  desktop().information(this, text);
}

void WizardScreen::showEvent(QShowEvent* event) {
  setWindowTitle(kApplicationTitle);
  // A dialog's push buttons take Enter by default; on these screens it does nothing.
  for (QPushButton* button : findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  QDialog::showEvent(event);
  for (const QString& text : std::exchange(untold_, {})) desktop().information(this, text);
}

void WizardScreen::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();  // neither presses a button nor closes the screen
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

namespace {
// "A save is running. Stop it and close the application?" while a job
// runs; the question every screen asks otherwise.
QString closeQuestion(const QString& job) {
  if (job.isEmpty()) return kCloseQuestion;
  return job + " is running. Stop it and close the application?";
}
}  // namespace

void WizardScreen::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (!desktop().question(this, closeQuestion(runningJob()))) return;
  endRunningJob();
  desktop().endProcess(0);
}
