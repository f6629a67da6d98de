// The raw recovery screen driven over the carving fixture with the
// program's own settings file beside the test: Parse carves, the tree groups
// the carved files by category, a category lists its files, Save writes the
// checked ones byte-equal, and a second Parse adds a branch of its own.
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QToolButton>
#include <map>
#include <optional>

#include "DesktopServices.h"
#include "PreviewDrive.h"
#include "RawRecoveryDialog.h"
#include "RawSettingDlg.h"
#include "ScreenTestSupport.h"
#include "raw/SettingsFile.h"
#include "raw/CarvingEngine.h"

using namespace screentest;
namespace fs = std::filesystem;

namespace {

constexpr int kLongest = 300000;  // a bound against a hang, not a measure

struct Planted {
  std::string extension;
  std::uint64_t offset = 0;
  std::string bytes;
};

// The planted pictures, read from the image at the manifest's places.
std::vector<Planted> plantedPictures(const fs::path& image) {
  std::ifstream manifest(image.parent_path() / "carve.manifest");
  std::ifstream in(image, std::ios::binary);
  std::vector<Planted> pictures;
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name, extension, hash, walkable;
    std::uint64_t offset = 0, length = 0;
    std::getline(fields, name, '\t');
    std::getline(fields, extension, '\t');
    fields >> offset >> length >> hash >> walkable;
    if (extension != "jpg" && extension != "png" && extension != "gif" && extension != "bmp") continue;
    std::string bytes(length, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    pictures.push_back({extension, offset, bytes});
  }
  return pictures;
}

bool waitForJob(RawRecoveryDialog* screen) {
  QSignalSpy finished(screen, &RawRecoveryDialog::jobFinished);
  return finished.wait(kLongest) || !screen->busy();
}

fs::path carveImage() { return quorvel::test::fixtureDir() / "carve" / "carve.img"; }

QString qPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// The screen on the carving fixture, carved once with the program's own
// settings; the image outlives the screen.
class CarvedScreen {
 public:
  CarvedScreen() {
    image_.open(carveImage().string());
    quorvel::VolumeRecord volume;
    volume.kind = "RAW";
    volume.label = "0";
    volume.sizeBytes = fs::file_size(carveImage());
    volume.sizeText = "2";
    image_.choose(volume);
    screen_ = std::make_unique<RawRecoveryDialog>(image_, nullptr);
    screen_->show();
  }
  RawRecoveryDialog* screen() { return screen_.get(); }
  QAbstractItemModel* tree() { return part<QTreeView>(screen(), "resultsTree")->model(); }
  QAbstractItemModel* list() { return part<QTableView>(screen(), "fileList")->model(); }
  QString status() { return part<QLabel>(screen(), "statusLine")->text(); }

  bool parse() {
    press(screen(), "parseButton");
    return waitForJob(screen());
  }
  // The category of the last run whose text begins with `name`.
  QModelIndex category(const QString& name) {
    const QModelIndex run = tree()->index(tree()->rowCount() - 1, 0);
    for (int row = 0; row < tree()->rowCount(run); ++row)
      if (tree()->data(tree()->index(row, 0, run)).toString().startsWith(name + " (")) return tree()->index(row, 0, run);
    return {};
  }
  // Checks a category and saves into `folder`.
  bool saveCategory(const QModelIndex& category, const fs::path& folder) {
    tree()->setData(category, Qt::Checked, Qt::CheckStateRole);
    part<QLineEdit>(screen(), "outputEdit")->setText(qPath(folder));
    press(screen(), "saveButton");
    return !screen()->busy() || waitForJob(screen());
  }

 private:
  quorvel::OpenImage image_;
  std::unique_ptr<RawRecoveryDialog> screen_;
};

void clickRow(QTableView* list, int row) {
  const QModelIndex cell = list->model()->index(row, 0);
  list->scrollTo(cell);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
}

int rowNamed(QAbstractItemModel* list, const QString& name) {
  for (int row = 0; row < list->rowCount(); ++row)
    if (list->index(row, 0).data().toString() == name) return row;
  return -1;
}

// A carved file's name: where it starts, then its extension.
QString carvedName(std::uint64_t start, const std::string& extension) {
  return QString::fromStdString(std::to_string(start) + " ." + extension);
}

}  // namespace

class RawRecoveryTest : public QObject {
  Q_OBJECT
 private slots:
  void parseCarvesListsAndSaves();
  void settingScreenAppendsToAChosenFile();
  void settingsChooserNeverAsksToReplace();
  void saveMakesAMissingOutputFolder();
  void anOutputFolderThatTakesNoFileIsRefused_data();
  void anOutputFolderThatTakesNoFileIsRefused();
  void aSaveThatWritesNothingSaysWhyAndKeepsTheCount();
  void closingDuringASaveStopsItAndLeavesNoPartOfAFile();
  void theListFollowsTheTreeWithACheckAllHeader();
  void theDefaultFileInThePathBoxLoadsOnce_data();
  void theDefaultFileInThePathBoxLoadsOnce();
  void carvedPicturesArePreviewedAsPictures();
  void aCarvedArchiveIsPreviewedAsHex();
  void aDoubleClickOpensThePreviewAndSavesNothing();
};

// The setting screen's chooser takes an existing file, which is added to,
// or a new name, and never asks whether to replace the file.
void RawRecoveryTest::settingsChooserNeverAsksToReplace() {
  quorvel::test::TempFolder folder;
  const fs::path existing = folder.path() / "mine.set";
  std::ofstream(existing) << "x";
  for (const fs::path& chosen : {existing, folder.path() / "new.set"}) {
    const std::unique_ptr<QFileDialog> dialog = appendFileDialog(nullptr, "Select settings file", "All files (*)");
    QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(qPath(folder.path()));
    dialog->selectFile(qPath(chosen));
    dialog->open();
    // A question would come up inside accept(); answer it No and note it.
    QStringList asked;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        asked << box->text();
        box->reject();
      }
    });
    watch.start(10);
    static_cast<QDialog*>(dialog.get())->accept();  // what the dialog's Save button does
    watch.stop();
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join("; ")));
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->selectedFiles(), QStringList{qPath(chosen)});
  }
}

// A missing output folder is made, as the scan screen's save makes it.
void RawRecoveryTest::saveMakesAMissingOutputFolder() {
  TestDesktop desk;
  CarvedScreen carved;
  part<QLineEdit>(carved.screen(), "pathEdit")->clear();
  QVERIFY(carved.parse());
  const QModelIndex pictures = carved.category("Pictures");
  QVERIFY(pictures.isValid());
  quorvel::test::TempFolder folder;
  const fs::path out = folder.path() / "not" / "there";
  desk->openFolder = {true};
  QVERIFY(carved.saveCategory(pictures, out));
  QCOMPARE(desk->plainMessages.last(), QString("work done"));
  // The box offers the folder it wrote into, and Open folder opens it.
  QCOMPARE(desk->offeredFolders, QStringList{qPath(out)});
  QCOMPARE(desk->pages, QList<QUrl>{QUrl::fromLocalFile(qPath(out))});
  for (const Planted& p : plantedPictures(carveImage()))
    QVERIFY(quorvel::test::readWhole(out / (std::to_string(p.offset) + " ." + p.extension)) == p.bytes);
}

void RawRecoveryTest::anOutputFolderThatTakesNoFileIsRefused_data() {
  QTest::addColumn<QString>("folder");   // "FILE" stands for a regular file
  QTest::addColumn<qint64>("fileLimit");  // -1: none
  QTest::addColumn<QString>("said");
  QTest::newRow("below a regular file") << "FILE/out" << qint64(-1)
                                        << "Could not make the output folder FILE/out: Not a directory.";
  // Root passes over permission bits; sysfs makes no file for anyone.
  QTest::newRow("a folder no file can be made in")
      << "/sys" << qint64(-1) << "Could not write into the output folder /sys: Permission denied.";
  QTest::newRow("a volume that takes no more")
      << "OUT" << qint64(0) << "Could not write into the output folder OUT: File too large.";
}

// The save says which folder and the system's reason, and does not start.
void RawRecoveryTest::anOutputFolderThatTakesNoFileIsRefused() {
  QFETCH(QString, folder);
  QFETCH(qint64, fileLimit);
  QFETCH(QString, said);
  if (folder.startsWith('/') && !fs::is_directory(folder.toStdString())) QSKIP("no sysfs here");
  TestDesktop desk;
  CarvedScreen carved;
  part<QLineEdit>(carved.screen(), "pathEdit")->clear();
  QVERIFY(carved.parse());
  quorvel::test::TempFolder work;
  const fs::path file = work.path() / "a file";
  std::ofstream(file) << "x";
  folder.replace("FILE", qPath(file)).replace("OUT", qPath(work.path() / "out"));
  said.replace("FILE", qPath(file)).replace("OUT", qPath(work.path() / "out"));
  const QStringList before = desk->plainMessages;
  {
    std::optional<quorvel::test::FileSizeLimit> limit;
    if (fileLimit >= 0) limit.emplace(static_cast<std::uint64_t>(fileLimit));
    QVERIFY(carved.saveCategory(carved.category("Pictures"), folder.toStdString()));
  }
  QCOMPARE(desk->plainMessages, before + QStringList{said});
  QCOMPARE(carved.status(), QString("Processing done"));  // no save ran
  QVERIFY(desk->offeredFolders.isEmpty());
}

// Nothing written: "work done" with the count and the first file's reason;
// the count stays on the status line after the job, the reason beside it.
void RawRecoveryTest::aSaveThatWritesNothingSaysWhyAndKeepsTheCount() {
  TestDesktop desk;
  CarvedScreen carved;
  part<QLineEdit>(carved.screen(), "pathEdit")->clear();
  QVERIFY(carved.parse());
  const QModelIndex pictures = carved.category("Pictures");
  QVERIFY(pictures.isValid());
  quorvel::test::TempFolder folder;
  const fs::path out = folder.path() / "out";
  {
    // The folder takes the check's one byte; every picture is longer.
    quorvel::test::FileSizeLimit limit(1);
    QVERIFY(carved.saveCategory(pictures, out));
  }
  const int files = carved.tree()->rowCount(pictures);
  QCOMPARE(carved.status(), QString("%1 files could not be saved whole.").arg(files));
  const QString said = desk->plainMessages.last();
  QVERIFY2(said.startsWith(QString("work done \u2014 0 of %1 files saved: %2/").arg(files).arg(qPath(out))) &&
               said.endsWith(": File too large."),
           qPrintable(said));
  QVERIFY(part<QLabel>(carved.screen(), "detailLine")->text().contains("File too large"));
  QVERIFY(desk->offeredFolders.isEmpty());  // nothing there to open
}

// Closing while a save runs names the save; Yes stops it and waits for it,
// and every file left in the folder is whole.
void RawRecoveryTest::closingDuringASaveStopsItAndLeavesNoPartOfAFile() {
  TestDesktop desk;
  CarvedScreen carved;
  part<QLineEdit>(carved.screen(), "pathEdit")->clear();
  QVERIFY(carved.parse());
  const QModelIndex pictures = carved.category("Pictures");
  carved.tree()->setData(pictures, Qt::Checked, Qt::CheckStateRole);
  quorvel::test::TempFolder out;
  part<QLineEdit>(carved.screen(), "outputEdit")->setText(qPath(out.path()));
  press(carved.screen(), "saveButton");
  QVERIFY(carved.screen()->busy());
  QVERIFY(part<QPushButton>(carved.screen(), "backButton")->isEnabled());  // it asks first, as closing does
  press(carved.screen(), "pauseButton");
  desk->answers = {true};
  carved.screen()->close();
  QCOMPARE(desk->questions, QStringList{"A save is running. Stop it and close the application?"});
  QCOMPARE(desk->endedWith, 0);
  QVERIFY(!carved.screen()->busy());  // the worker ended before the process would
  std::map<std::string, std::uint64_t> lengths;
  for (const quorvel::raw::CarvedFile& file : carved.screen()->engine()->carvedFiles()) lengths[file.name] = file.length;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    const std::string name = entry.path().filename().string();
    QVERIFY2(lengths.count(name), name.c_str());
    QCOMPARE(std::uint64_t(fs::file_size(entry.path())), lengths[name]);
  }
}

// A category checked in the tree checks its rows; the header's box checks
// every row and their items; a row unchecked leaves the category partly checked.
void RawRecoveryTest::theListFollowsTheTreeWithACheckAllHeader() {
  TestDesktop desk;
  CarvedScreen carved;
  part<QLineEdit>(carved.screen(), "pathEdit")->clear();
  QVERIFY(carved.parse());
  QAbstractItemModel* tree = carved.tree();
  QAbstractItemModel* list = carved.list();
  const QModelIndex pictures = carved.category("Pictures");
  part<QTreeView>(carved.screen(), "resultsTree")->clicked(pictures);
  const int rows = list->rowCount();
  QVERIFY(rows >= 2);
  const auto rowsChecked = [&] {
    int checked = 0;
    for (int row = 0; row < rows; ++row) checked += list->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return checked;
  };
  const auto header = [&] { return list->headerData(0, Qt::Horizontal, Qt::CheckStateRole).toInt(); };
  QCOMPARE(header(), int(Qt::Unchecked));

  tree->setData(pictures, Qt::Checked, Qt::CheckStateRole);
  QCOMPARE(rowsChecked(), rows);
  QCOMPARE(header(), int(Qt::Checked));

  // The header is drawn with its box, and a click on it unchecks every row and item.
  QHeaderView* view = part<QTableView>(carved.screen(), "fileList")->horizontalHeader();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->sectionPosition(0) + 5, view->height() / 2));
  QCOMPARE(header(), int(Qt::Unchecked));
  QCOMPARE(rowsChecked(), 0);
  QCOMPARE(tree->data(pictures, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  QCOMPARE(tree->data(tree->index(0, 0, pictures), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->sectionPosition(0) + 5, view->height() / 2));
  QCOMPARE(rowsChecked(), rows);
  QCOMPARE(tree->data(pictures, Qt::CheckStateRole).toInt(), int(Qt::Checked));
  QVERIFY(list->setData(list->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
  QCOMPARE(tree->data(tree->index(0, 0, pictures), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  QCOMPARE(tree->data(pictures, Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
  QCOMPARE(header(), int(Qt::Unchecked));
}

void RawRecoveryTest::theDefaultFileInThePathBoxLoadsOnce_data() {
  QTest::addColumn<QString>("path");
  const fs::path defaults = quorvel::raw::defaultSettingsPath();
  QTest::newRow("as the screen shows it") << qPath(defaults);
  QTest::newRow("spelt another way") << qPath(defaults.parent_path() / "." / defaults.filename());
}

// "Load Default Items" with the default file in the path box too: its
// settings are loaded once, not twice.
void RawRecoveryTest::theDefaultFileInThePathBoxLoadsOnce() {
  QFETCH(QString, path);
  TestDesktop desk;
  CarvedScreen carved;
  QVERIFY(part<QCheckBox>(carved.screen(), "loadDefaultCheck")->isChecked());
  part<QLineEdit>(carved.screen(), "pathEdit")->setText(path);
  QVERIFY(carved.parse());
  const quorvel::raw::SettingsRead defaults =
      quorvel::raw::readSettingsFile(quorvel::raw::defaultSettingsPath(), quorvel::raw::SettingsOrigin::Default);
  QVERIFY(defaults.ok && !defaults.records.empty());
  QVERIFY(carved.screen()->engine());
  QCOMPARE(carved.screen()->engine()->settings().size(), defaults.records.size());
}

// Choosing an existing settings file keeps its records; Save appends one.
void RawRecoveryTest::settingScreenAppendsToAChosenFile() {
  TestDesktop desk;
  quorvel::test::TempFolder folder;
  const fs::path path = folder.path() / "mine.set";
  quorvel::raw::SignatureForm first;
  first.extension = "abc";
  first.startSignature = "0x41,0x42";
  QCOMPARE(quorvel::raw::appendToSettingsFile(path, first), std::string("everything initialized well....."));

  RawSettingDlg screen;
  QCOMPARE(screen.windowTitle(), QString("Quorvel Draxmoor v22.0"));
  QVERIFY(part<QToolButton>(&screen, "extensionHelp")->toolTip().startsWith("Enter file extention ."));
  press(&screen, "extensionHelp");
  QVERIFY(part<QToolButton>(&screen, "extensionHelp")->toolTip().startsWith("here enter the file extentiom ."));

  press(&screen, "saveButton");  // no file chosen yet: nothing happens
  QVERIFY(desk->messages.isEmpty());
  desk->fileNames.push_back(QString::fromStdString(path.string()));
  press(&screen, "browseButton");
  QCOMPARE(part<QLineEdit>(&screen, "pathEdit")->text(), QString::fromStdString(path.string()));
  QCOMPARE(fs::file_size(path), quorvel::raw::kRecordBytes);

  press(&screen, "saveButton");
  QCOMPARE(desk->messages.last(), QString("extention length is zero.."));
  part<QLineEdit>(&screen, "extensionEdit")->setText("png");
  press(&screen, "saveButton");
  QCOMPARE(desk->messages.last(), QString("signature length is zero.."));
  part<QLineEdit>(&screen, "startSignatureEdit")->setText("0x89,0x50,0x4E,0x47");
  part<QLineEdit>(&screen, "categoryEdit")->setText("Pictures");
  press(&screen, "saveButton");
  QCOMPARE(desk->messages.last(), QString("everything initialized well....."));

  const quorvel::raw::SettingsRead read = quorvel::raw::readSettingsFile(path, quorvel::raw::SettingsOrigin::Chosen);
  QVERIFY(read.ok);
  QCOMPARE(read.records.size(), std::size_t{2});
  QCOMPARE(quorvel::raw::extensionText(read.records[0]), std::string("abc"));
  QCOMPARE(quorvel::raw::extensionText(read.records[1]), std::string("png"));
  QCOMPARE(int(read.records[1].index), 1);
  QCOMPARE(quorvel::raw::categoryText(read.records[1]), std::string("Pictures"));
}

void RawRecoveryTest::parseCarvesListsAndSaves() {
  TestDesktop desk;
  const fs::path image = quorvel::test::fixtureDir() / "carve" / "carve.img";
  quorvel::OpenImage wizardImage;
  QVERIFY(wizardImage.open(image.string()));
  quorvel::VolumeRecord volume;
  volume.kind = "RAW";
  volume.label = "0";
  volume.sizeBytes = fs::file_size(image);
  volume.sizeText = "2";
  wizardImage.choose(volume);

  RawRecoveryDialog screen(wizardImage, nullptr);
  screen.show();
  QCOMPARE(screen.windowTitle(), QString("Quorvel Draxmoor v22.0"));
  QVERIFY(part<QCheckBox>(&screen, "loadDefaultCheck")->isChecked());
  QCOMPARE(part<QLineEdit>(&screen, "pathEdit")->text(),
           QString::fromStdString(quorvel::raw::defaultSettingsPath().string()));
  QVERIFY(!part<QWidget>(&screen, "pauseButton")->isVisible());

  // Only the default file: a path box naming it too would load it twice.
  part<QLineEdit>(&screen, "pathEdit")->clear();
  press(&screen, "parseButton");
  QVERIFY(waitForJob(&screen));
  QCOMPARE(desk->plainMessages, QStringList{"done.."});
  QCOMPARE(part<QLabel>(&screen, "statusLine")->text(), QString("Processing done"));
  QVERIFY(part<QPushButton>(&screen, "backButton")->isEnabled());
  QVERIFY(part<QPushButton>(&screen, "settingButton")->isEnabled());
  // The settings may be changed for the next Parse.
  QVERIFY(part<QLineEdit>(&screen, "pathEdit")->isEnabled());
  QVERIFY(part<QPushButton>(&screen, "browseSettingsButton")->isEnabled());

  auto* tree = part<QTreeView>(&screen, "resultsTree");
  QAbstractItemModel* model = tree->model();
  QCOMPARE(model->rowCount(), 1);
  const QModelIndex root = model->index(0, 0);
  QCOMPARE(model->data(root).toString(), QString("RAW RECOVERY "));
  QModelIndex pictures;
  for (int row = 0; row < model->rowCount(root); ++row)
    if (model->data(model->index(row, 0, root)).toString().startsWith("Pictures ("))
      pictures = model->index(row, 0, root);
  QVERIFY(pictures.isValid());
  const std::vector<Planted> planted = plantedPictures(image);
  QVERIFY(planted.size() >= 6);
  QVERIFY(model->rowCount(pictures) >= static_cast<int>(planted.size()));
  QVERIFY(model->data(pictures).toString().endsWith(QString(" (%1)").arg(model->rowCount(pictures))));

  // The category lists its files; "RAW RECOVERY " lists nothing.
  tree->clicked(root);
  QCOMPARE(part<QTableView>(&screen, "fileList")->model()->rowCount(), 0);
  tree->clicked(pictures);
  QCOMPARE(part<QTableView>(&screen, "fileList")->model()->rowCount(), model->rowCount(pictures));
  QCOMPARE(part<QTableView>(&screen, "fileList")->model()->headerData(0, Qt::Horizontal).toString(),
           QString("FILES LIST "));

  // Nothing checked: a message; then the category checked and saved.
  press(&screen, "saveButton");
  QCOMPARE(desk->messages.last(), QString("Please Select item from tree to save"));
  QVERIFY(model->setData(pictures, Qt::Checked, Qt::CheckStateRole));
  quorvel::test::TempFolder out;
  part<QLineEdit>(&screen, "outputEdit")->setText(QString::fromStdString(out.path().string()));
  press(&screen, "saveButton");
  QVERIFY(waitForJob(&screen));
  QCOMPARE(desk->plainMessages.last(), QString("work done"));
  for (const Planted& p : planted) {
    const fs::path file = out.path() / (std::to_string(p.offset) + " ." + p.extension);
    QVERIFY2(fs::exists(file), file.c_str());
    QVERIFY2(quorvel::test::readWhole(file) == p.bytes, file.c_str());
  }

  // A second Parse runs afresh with a new engine and adds a branch of its
  // own; the first branch's files still save from where they were found.
  press(&screen, "parseButton");
  QVERIFY(waitForJob(&screen));
  QCOMPARE(model->rowCount(), 2);
  QCOMPARE(model->rowCount(model->index(1, 0)), model->rowCount(root));
  quorvel::test::TempFolder again;
  part<QLineEdit>(&screen, "outputEdit")->setText(QString::fromStdString(again.path().string()));
  press(&screen, "saveButton");
  QVERIFY(waitForJob(&screen));
  for (const Planted& p : planted)
    QVERIFY(quorvel::test::readWhole(again.path() / (std::to_string(p.offset) + " ." + p.extension)) == p.bytes);
}

// A picture's row shows the picture Qt's readers make of the planted bytes,
// a large one read whole.
void RawRecoveryTest::carvedPicturesArePreviewedAsPictures() {
  TestDesktop desk;
  CarvedScreen carved;
  part<QLineEdit>(carved.screen(), "pathEdit")->clear();
  QVERIFY(carved.parse());
  auto* tree = part<QTreeView>(carved.screen(), "resultsTree");
  tree->scrollTo(carved.category("Pictures"));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(carved.category("Pictures")).center());
  auto* list = part<QTableView>(carved.screen(), "fileList");
  const std::vector<Planted> planted = plantedPictures(carveImage());
  QVERIFY(!planted.empty());
  for (const Planted& p : planted) {
    const QString name = carvedName(p.offset, p.extension);
    const QImage want = QImage::fromData(QByteArray::fromStdString(p.bytes));
    QVERIFY2(!want.isNull(), qPrintable(name));
    const int row = rowNamed(list->model(), name);
    QVERIFY2(row >= 0, qPrintable(name));
    clickRow(list, row);
    QVERIFY(previewShows(carved.screen(), name));
    QCOMPARE(previewView(carved.screen()), PreviewView::Picture);
    QVERIFY2(previewNote(carved.screen()).contains(QString("%1 × %2 pixels").arg(want.width()).arg(want.height())),
             qPrintable(previewNote(carved.screen())));
    QVERIFY(!previewPicture(carved.screen()).isNull());
  }
}

// What is neither a picture nor text shows as hexdump -C shows the first
// 64 KiB of what Save writes for it.
void RawRecoveryTest::aCarvedArchiveIsPreviewedAsHex() {
  TestDesktop desk;
  CarvedScreen carved;
  part<QLineEdit>(carved.screen(), "pathEdit")->clear();
  QVERIFY(carved.parse());
  const QModelIndex archives = carved.category("Archives");
  QVERIFY(archives.isValid());
  auto* tree = part<QTreeView>(carved.screen(), "resultsTree");
  tree->expand(archives);
  QModelIndex item;
  for (int row = 0; row < carved.tree()->rowCount(archives) && !item.isValid(); ++row)
    if (carved.tree()->index(row, 0, archives).data().toString().endsWith(".zip"))
      item = carved.tree()->index(row, 0, archives);
  QVERIFY(item.isValid());
  tree->scrollTo(item);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(item).center());
  const QString name = item.data().toString();
  QVERIFY(previewShows(carved.screen(), name));
  QCOMPARE(previewView(carved.screen()), PreviewView::Hex);

  quorvel::test::TempFolder out;
  carved.tree()->setData(item, Qt::Checked, Qt::CheckStateRole);
  part<QLineEdit>(carved.screen(), "outputEdit")->setText(qPath(out.path()));
  press(carved.screen(), "saveButton");
  QVERIFY(waitForJob(carved.screen()));
  const std::string saved = quorvel::test::readWhole(out.path() / name.toStdString());
  QCOMPARE(previewHex(carved.screen()), hexdumpOf(saved.substr(0, 64 * 1024)));
  QVERIFY(previewDetail(carved.screen()).contains(saved.size() > 64 * 1024 ? "first 64 KiB of" : "whole file"));
}

// A double-click on a row opens the closed preview on its file; nothing
// is written.
void RawRecoveryTest::aDoubleClickOpensThePreviewAndSavesNothing() {
  TestDesktop desk;
  CarvedScreen carved;
  part<QLineEdit>(carved.screen(), "pathEdit")->clear();
  QVERIFY(carved.parse());
  quorvel::test::TempFolder out;
  part<QLineEdit>(carved.screen(), "outputEdit")->setText(qPath(out.path()));
  part<QTreeView>(carved.screen(), "resultsTree")->clicked(carved.category("Pictures"));
  collapsePane(carved.screen());
  QCOMPARE(paneWidth(carved.screen()), 0);
  auto* list = part<QTableView>(carved.screen(), "fileList");
  const QModelIndex cell = list->model()->index(0, 0);
  const QPoint at = list->visualRect(cell).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  QVERIFY(paneWidth(carved.screen()) > 0);
  QVERIFY(previewShows(carved.screen(), cell.data().toString()));
  QCOMPARE(previewView(carved.screen()), PreviewView::Picture);
  QVERIFY(!carved.screen()->busy());
  QCOMPARE(desk->plainMessages, QStringList{"done.."});
  QVERIFY(quorvel::test::filesBelow(out.path()).empty());
}

QTEST_MAIN(RawRecoveryTest)
#include "RawRecoveryTest.moc"
