#pragma once
// What every screen of the wizard shares: the image the user works on, the
// application title, the close confirmation, Enter and Esc swallowed, the
// Help menu and the link, and moving to the next screen or back to the one
// that opened it.
#include <QDialog>
#include <QStringList>
#include <QUrl>

class QAbstractButton;
class QLabel;
class QToolButton;
namespace quorvel {
class OpenImage;
}

class WizardScreen : public QDialog {
  Q_OBJECT
 public:
  // Who opened a screen, for screens whose input depends on it.
  enum class Opener { None = 0, SourceSelection = 146, VolumeList = 134, VolumeInformation = 135 };

  // `image` is the wizard's one image; it outlives every screen, and each
  // screen hands it to the screens it opens.
  explicit WizardScreen(quorvel::OpenImage& image, QWidget* parent = nullptr);

  quorvel::OpenImage& image() const { return image_; }

  Opener opener() const { return opener_; }
  void setOpener(Opener opener) { opener_ = opener; }

  // Shows `next` (a fresh screen whose parent is this one) and hides this.
  void openNext(WizardScreen* next);
  // Shows the parent again and destroys this screen.
  void goBack();

  // An information box over this screen; one asked for before the screen is
  // first shown (while it is being made) waits until it stands where it
  // will, so that no box shows alone at the corner of the screen.
  void tell(const QString& text);

 protected:
  // Gives the "Help" menu button its menu and the label its link.
  void setUpHelp(QToolButton* helpButton, QLabel* link);
  // What the screen's running job is called in a question ("A save"); empty
  // while none runs.
  virtual QString runningJob() const { return {}; }
  // The running job Back would end, which Back asks about first, as closing
  // does; empty on screens whose Back waits until a job is told to stop.
  virtual QString jobBackEnds() const { return {}; }
  // Called before the process ends through the close confirmation, and
  // before Back leaves a screen whose job runs: the job is stopped cleanly
  // and its worker joined, so nothing it writes is cut short.
  virtual void endRunningJob() {}

  void setVisible(bool visible) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override {}  // Esc must not close a screen

 private:
  // A shipped or web page: through the desktop, else the help viewer.
  void showPage(const QUrl& page);
  void takeWizardPlace();
  void rememberPlace();

  quorvel::OpenImage& image_;
  Opener opener_ = Opener::None;
  bool placing_ = false;
  QStringList untold_;  // told before the first show
};
