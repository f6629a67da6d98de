// quorvel-screenshots OUTDIR DISK_IMAGE VOLUME_IMAGE: renders every screen of
// the wizard offscreen into OUTDIR/NN-name.png, each opened on the given
// images the way the chain opens it. A new screen is one line in shots().
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QEventLoop>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "CQuorvelAboutDlg.h"
#include "DesktopServices.h"
#include "DriveParsingModes.h"
#include "ImageOptionDialog.h"
#include "RecoveryModeScreen.h"
#include "PopulateDriveDlg.h"
#include "PreviewContent.h"
#include "PreviewPane.h"
#include "VolumeOperations.h"
#include "RawRecoveryDialog.h"
#include "RawSettingDlg.h"
#include "VolumeScanDlg.h"
#include "WizardState.h"
#include "AdvancedInputScreen.h"
#include "session/OpenImage.h"
#include "volumes/VolumeList.h"

namespace {

// Answers the file dialog with the disk image and shows no boxes: messages
// go to stderr, so a missing image is still noticed.
class QuietDesktop : public DesktopServices {
 public:
  // The path every file dialog is answered with. main sets it to the disk image before any screen
  // is built, so the source screen's browse click opens that image.
  QString fileName;
  // plainMessage and messageWithFolder both pass their text here, so each message a screen would
  // show in a box becomes one "message:" line on stderr.
  void information(QWidget*, const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
  void plainMessage(QWidget*, const QString& text) override { information(nullptr, text); }
  // Every question is answered no, so a screen that asks never waits for a reply and goes on as if
  // the user declined.
  bool question(QWidget*, const QString&) override { return false; }
  bool messageWithFolder(QWidget*, const QString& text, const QString&) override {
    information(nullptr, text);
    return false;
  }
  QString openFileName(QWidget*, const QString&, const QString&) override { return fileName; }
  QString appendFileName(QWidget*, const QString&, const QString&) override { return {}; }
  QString existingFolder(QWidget*, const QString&) override { return {}; }
  bool openPage(const QUrl&) override { return true; }
  void showHelp(QWidget*, const QUrl&) override {}
  // No saved place is handed back and saveWindowPlace drops what it is given, so these services
  // carry no window place from one shot to the next.
  QRect savedWindowPlace() override { return {}; }
  void saveWindowPlace(const QRect&) override {}
  // Does nothing, so a screen that would end the process leaves the run going on to the next shot.
  void endProcess(int) override {}
};

// disk is the second command-line argument and volume the third.
struct Images {
  QString disk;
  QString volume;
};

// Runs the event loop until `screen` emits `done`, or two minutes have passed.
template <class Screen, class Signal>
void waitFor(Screen* screen, Signal done) {
  QEventLoop loop;
  QObject::connect(screen, done, &loop, &QEventLoop::quit);
  // The loop is the timer's context object, so when done comes first and the loop goes out of
  // scope, the pending timeout is dropped with it. A signal sent before the connect is not seen,
  // and the wait then lasts the full two minutes.
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
}

// Only the path and the mode are set; GPT, no-skip and the custom range keep their defaults of
// false and 0.
wizard::VolumeListRequest listRequest(const Images& images, wizard::ListingMode mode) {
  wizard::VolumeListRequest request;
  request.imagePath = images.disk.toStdString();
  request.mode = mode;
  return request;
}

PopulateDriveDlg* listedVolumes(ImageOptionDialog* root, const Images& images, wizard::ListingMode mode) {
  // Set in the shared wizard state before the screen is constructed, so it is already in place for
  // anything the constructor reads.
  wizardState().diskImageMode = true;
  auto* list = new PopulateDriveDlg(root->image(), listRequest(images, mode), root);
  // Only the advanced listing is waited for; the standard one is grabbed as the constructor leaves
  // it.
  if (mode == wizard::ListingMode::Advanced) waitFor(list, &PopulateDriveDlg::listingFinished);
  // When the table exists and has rows, the first row is selected so the picture shows a
  // selection; with no rows nothing is selected.
  if (auto* table = list->findChild<QTableWidget*>("volumeTable"); table && table->rowCount() > 0) table->selectRow(0);
  return list;
}

// Opens the volume image and chooses its volume, as the volume information
// shows it and hands it on.
quorvel::VolumeRecord probedVolume(quorvel::OpenImage& image, const Images& images) {
  quorvel::VolumeRecord probe;
  // If the file cannot be opened, probe stays a default record and is still chosen below.
  if (openImageFile(nullptr, image, images.volume)) quorvel::probeVolumeImage(*image.source(), probe);
  // The name is set after probing, so it replaces whatever name the probe found.
  probe.volumeName = "Unknown";
  // Makes the record the open image's chosen volume for the screens built on root->image(); the
  // caller gets a copy as well.
  image.choose(probe);
  return probe;
}

RecoveryModeScreen* recoveryMode(ImageOptionDialog* root, const Images& images, const char* radio) {
  probedVolume(root->image(), images);
  auto* mode = new RecoveryModeScreen(root->image(), root);
  // The radio is found by object name and clicked, so its handlers run as they would for a user. A
  // name that is not found leaves the screen's own choice.
  if (auto* button = mode->findChild<QRadioButton*>(radio)) button->click();
  return mode;
}

// The scan screen on the volume image with its readme.txt selected and
// shown in the preview.
VolumeScanDlg* scanWithPreview(ImageOptionDialog* root, const Images& images) {
  probedVolume(root->image(), images);
  // Wide enough for every column of the list beside the tree and the pane.
  wizardState().windowPlace = QRect(0, 0, 1360, 640);
  // The place is set before construction and stays in wizardState for the shots after this one,
  // since nothing in this program resets it.
  auto* scan = new VolumeScanDlg(root->image(), quorvel::RecoveryMode::Standard, root);
  // Waits only while a job is running, since a jobFinished sent before the wait would be missed.
  if (scan->jobRunning()) waitFor(scan, &VolumeScanDlg::jobFinished);
  auto* tree = scan->findChild<QTreeView*>("resultsTree");
  auto* pane = scan->findChild<PreviewPane*>("previewPane");
  if (!tree || !pane) return scan;
  // The first top-level item of the model; only its direct children are searched for readme.txt.
  const QModelIndex top = tree->model()->index(0, 0);
  for (int row = 0; row < tree->model()->rowCount(top); ++row) {
    const QModelIndex item = tree->model()->index(row, 0, top);
    if (item.data().toString() != "readme.txt") continue;
    tree->setCurrentIndex(item);
    // setCurrentIndex does not emit clicked, so the signal is emitted by hand to start the preview
    // the way a click would.
    emit tree->clicked(item);
    // The pane is waited for after each match, so with several matches the last one stays shown.
    waitFor(pane, &PreviewPane::contentShown);
  }
  return scan;
}

// A preview pane of its own in a window of `size`, beside no screen,
// showing `bytes` as the preview shows a file of that name.
QWidget* paneShowing(ImageOptionDialog* root, const QString& name, const QByteArray& bytes, const QSize& size) {
  // A top-level window parented to root, so it is deleted along with root at the end of the shot.
  auto* window = new QWidget(root, Qt::Window);
  auto* pane = new PreviewPane(window);
  (new QVBoxLayout(window))->addWidget(pane);
  window->resize(size);
  quorvel::JobContext job;
  // Hands back at most limit leading bytes of the array. bytes is captured by reference and stays
  // alive while previewContent runs, which is the only call given read.
  const FileStartReader read = [&bytes](std::uint64_t limit, quorvel::JobContext&) {
    return FileStart{bytes.left(static_cast<qsizetype>(limit)), {}};
  };
  pane->showContent(previewContent(name, static_cast<std::uint64_t>(bytes.size()), read, job));
  return window;
}

// A landscape drawn here, as a PNG file holds it.
QByteArray drawnPicture() {
  QImage picture(960, 640, QImage::Format_RGB32);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 640);
  sky.setColorAt(0, QColor(70, 130, 200));
  sky.setColorAt(1, QColor(250, 210, 160));
  painter.fillRect(picture.rect(), sky);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 235, 150));
  painter.drawEllipse(QPointF(700, 220), 70, 70);
  const QColor hills[] = {QColor(90, 140, 90), QColor(60, 110, 70), QColor(40, 80, 55)};
  // Each layer sits 70 pixels lower and is darker. Its ridge is a sine sampled every 40 pixels,
  // with a shifted phase and a longer period for each layer; for example, layer 0 at x = 0 is at
  // height 400 + 40·sin(0) = 400.
  for (int layer = 0; layer < 3; ++layer) {
    QPainterPath path(QPointF(0, 640));
    for (int x = 0; x <= 960; x += 40)
      path.lineTo(x, 400 + layer * 70 + 40 * std::sin((x + layer * 170) / (110.0 + layer * 30)));
    path.lineTo(960, 640);
    painter.setBrush(hills[layer]);
    painter.drawPath(path);
  }
  // The painter is ended before saving, so all the drawing is in the image.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Encoded as PNG bytes, so the pane receives the picture as a file's content, not as an image
  // object.
  picture.save(&buffer, "PNG");
  return bytes;
}

// The volume image as a file: its boot sector and FAT open the hex view.
QByteArray volumeBytes(const Images& images) {
  QFile file(images.volume);
  // A file that cannot be opened gives an empty array, and the hex preview then shows zero bytes.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

struct Shot {
  const char* name;
  std::function<QWidget*(ImageOptionDialog* root, const Images& images)> open;
};

std::vector<Shot> shots() {
  using Root = ImageOptionDialog*;
  using I = const Images&;
  // Files are numbered by their place in this list, so a new entry in the middle renumbers every
  // entry after it.
  return {
      {"source-selection", [](Root root, I) { return root; }},
      {"drive-parsing-modes",
       [](Root root, I images) { return new DriveParsingModes(root->image(), images.disk, root); }},
      {"volume-list", [](Root root, I images) { return listedVolumes(root, images, wizard::ListingMode::Standard); }},
      {"volume-list-advanced",
       [](Root root, I images) { return listedVolumes(root, images, wizard::ListingMode::Advanced); }},
      {"volume-information",
       [](Root root, I images) {
         return new VolumeOperations(root->image(), probedVolume(root->image(), images), images.volume, root);
       }},
      {"recovery-mode", [](Root root, I images) { return recoveryMode(root, images, "standardRadio"); }},
      {"recovery-mode-advanced", [](Root root, I images) { return recoveryMode(root, images, "advancedRadio"); }},
      {"advanced-input",
       [](Root root, I images) {
         probedVolume(root->image(), images);
         auto* input = new AdvancedInputScreen(root->image(), 3, root);
         waitFor(input, &AdvancedInputScreen::searchFinished);
         return input;
       }},
      {"volume-scan",
       [](Root root, I images) {
         probedVolume(root->image(), images);
         auto* scan = new VolumeScanDlg(root->image(), quorvel::RecoveryMode::Standard, root);
         if (scan->jobRunning()) waitFor(scan, &VolumeScanDlg::jobFinished);
         return scan;
       }},
      {"raw-recovery",
       [](Root root, I images) {
         probedVolume(root->image(), images);
         return new RawRecoveryDialog(root->image(), root);
       }},
      {"raw-setting", [](Root root, I) { return new RawSettingDlg(root); }},
      {"about", [](Root root, I) { return new CQuorvelAboutDlg(root); }},
      {"preview-text", [](Root root, I images) { return scanWithPreview(root, images); }},
      {"preview-picture", [](Root root, I) { return paneShowing(root, "landscape.png", drawnPicture(), QSize(480, 420)); }},
      {"preview-hex", [](Root root, I images) { return paneShowing(root, "sample-volume.img", volumeBytes(images), QSize(640, 420)); }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Wrong usage exits with 2 and other setup failures with 1.
  if (argc != 4) {
    std::fprintf(stderr, "usage: quorvel-screenshots OUTDIR DISK_IMAGE VOLUME_IMAGE\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // mkpath(".") creates OUTDIR along with any missing parents, and succeeds when the folder
  // already exists.
  if (!out.mkpath(".")) {
    std::fprintf(stderr, "quorvel-screenshots: cannot create %s\n", argv[1]);
    return 1;
  }
  const Images images{QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])};
  // The quiet services replace the desktop ones before any screen is built, and fileName is set
  // first so the first browse click already finds the image.
  auto quiet = std::make_unique<QuietDesktop>();
  quiet->fileName = images.disk;
  replaceDesktopServices(std::move(quiet));

  int number = 0;
  int failed = 0;
  for (const Shot& shot : shots()) {
    // Each shot gets a fresh image and root. image is declared first, so root, which is built on
    // it, is destroyed before it, and the screens parented to root go with root.
    quorvel::OpenImage image;
    ImageOptionDialog root(image);
    // Found by object name; clicking it asks QuietDesktop for a file and so opens the disk image,
    // as a user choosing it would.
    if (auto* browse = root.findChild<QAbstractButton*>("browseButton")) browse->click();
    QWidget* screen = shot.open(&root, images);
    screen->show();
    // Lets pending layout and paint events run before the grab.
    QApplication::processEvents();
    // The number has two digits with a leading zero, so the first shot is written as
    // "01-source-selection.png".
    const QString file = out.filePath(QString("%1-%2.png").arg(++number, 2, 10, QChar('0')).arg(shot.name));
    // A failed save is reported and counted, and the remaining shots are still taken; any failure
    // makes the exit status 1.
    if (!screen->grab().save(file)) {
      std::fprintf(stderr, "quorvel-screenshots: cannot write %s\n", qPrintable(file));
      ++failed;
      continue;
    }
    std::printf("%s\n", qPrintable(file));
  }
  return failed ? 1 : 0;
}
