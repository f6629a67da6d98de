/*
 * Builds the help window around a QTextBrowser whose Back and Forward buttons are enabled only
 * while the browser reports history in that direction. Only one viewer is kept per top-level
 * window: `open` looks for a viewer that is a direct child of the parent's window and reuses it
 * with the new page, or makes a new one that deletes itself on close.
 */
#include "HelpViewer.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "WizardState.h"

HelpViewer::HelpViewer(const QUrl& page, QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
  setWindowTitle(QString(kApplicationTitle) + " Help");
  // Qt::Window makes the dialog a top-level window of its own even though it has a parent.
  setWindowFlag(Qt::Window, true);
  setObjectName("helpViewer");
  browser_->setObjectName("helpText");
  // Pages outside the shipped help (the web) are not followed here.
  browser_->setOpenExternalLinks(false);
  browser_->setOpenLinks(true);

  auto* back = new QPushButton("Back", this);
  auto* forward = new QPushButton("Forward", this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

  auto* bar = new QHBoxLayout;
  bar->addWidget(back);
  bar->addWidget(forward);
  bar->addStretch();
  bar->addWidget(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(browser_);
  layout->addLayout(bar);

  // Most of the screen, never more.
  const QRect screen = (parent ? parent->screen() : QGuiApplication::primaryScreen())->availableGeometry();
  // Example: a 1000×600 available screen gives min(720, 900) by min(640, 540), so the window opens
  // at 720×540.
  resize(std::min(720, screen.width() * 9 / 10), std::min(640, screen.height() * 9 / 10));
  browser_->setSource(page);
}

HelpViewer* HelpViewer::open(QWidget* parent, const QUrl& page) {
  QWidget* window = parent ? parent->window() : nullptr;
  // Only direct children of the window count, so a viewer parented to some other widget is not
  // found and reused.
  auto* viewer = window ? window->findChild<HelpViewer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!viewer) {
    viewer = new HelpViewer(page, window);
    // Deleting on close means the next open finds no child and builds a fresh viewer at its first
    // page.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
  } else {
    viewer->browser()->setSource(page);
  }
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
  return viewer;
}
