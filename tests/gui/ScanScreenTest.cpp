// The scan screen driven on volume images made by real tools, with The
// Sleuth Kit as the oracle for what the tree and the list show and for the
// bytes that saving writes.
#include <time.h>

#include <QBuffer>
#include <QImage>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>
#include <QtTest>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PreviewDrive.h"
#include "ScanScreenDrive.h"
#include "ScreenTestSupport.h"
#include "VolumeScanDlg.h"
#include "fs/TextFormats.h"
#include "logic/ScanScreenRules.h"
#include "session/Saving.h"
#include "session/ScanSession.h"
#include "session/Search.h"
#include "support/CliListing.h"
#include "support/TskOracle.h"
#include "volumes/VolumeList.h"
#include "volumes/VolumeKind.h"

using namespace screentest;
using quorvel::test::TskEntry;
using quorvel::test::filesBelow;
namespace fs = std::filesystem;

namespace {

fs::path fixturePath(const char* relative) { return quorvel::test::fixtureDir() / relative; }

// Opens the volume image and chooses its volume as the volume information
// screen does; `kind` overrides what the probe found.
quorvel::OpenImage& openVolumeImage(quorvel::OpenImage& image, const fs::path& path, const std::string& kind = {}) {
  if (!image.open(path.string())) qFatal("cannot open %s", path.c_str());
  quorvel::VolumeRecord volume;
  quorvel::probeVolumeImage(*image.source(), volume);
  if (!kind.empty()) quorvel::setKindNamed(volume, kind);
  image.choose(volume);
  return image;
}

// What fls lists of the user's files and folders, live and deleted: no
// metadata files, no named streams, no names whose record was reused.
std::vector<TskEntry> userEntries(const fs::path& image) {
  std::vector<TskEntry> entries;
  for (const TskEntry& e : quorvel::test::flsEntries(image)) {
    if (!e.fileOrFolder() || e.reallocated || e.lostParent) continue;
    if (e.path.find(" ($FILE_NAME)") != std::string::npos || e.path.starts_with("$")) continue;
    if (e.path.ends_with("(Volume Label Entry)")) continue;
    if (quorvel::test::baseName(e.path).find(':') != std::string::npos) continue;
    entries.push_back(e);
  }
  return entries;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

QStringList texts(const std::vector<std::string>& values) {
  QStringList list;
  for (const std::string& value : values) list << QString::fromStdString(value);
  return list;
}

QString statusOf(QWidget* screen) { return part<QLabel>(screen, "statusLine")->text(); }

QStringList childNames(QWidget* screen, const QModelIndex& folder) {
  QTreeView* tree = treeOf(screen);
  tree->expand(folder);
  QStringList names;
  for (int row = 0; row < tree->model()->rowCount(folder); ++row)
    names << tree->model()->index(row, 0, folder).data().toString();
  return names;
}

// A double-click is a click and then the second press.
void doubleClick(QAbstractItemView* view, const QModelIndex& item) {
  view->scrollTo(item);
  const QPoint at = view->visualRect(item).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// The cells a user sees: hidden columns left out.
QStringList rowTexts(QTableView* list, int row) {
  QStringList cells;
  for (int column = 0; column < list->model()->columnCount(); ++column)
    if (!list->isColumnHidden(column)) cells << list->model()->index(row, column).data().toString();
  return cells;
}

std::map<QString, QStringList> rowsByFirstColumn(QTableView* list) {
  std::map<QString, QStringList> rows;
  for (int row = 0; row < list->model()->rowCount(); ++row)
    rows[list->model()->index(row, 0).data().toString()] = rowTexts(list, row);
  return rows;
}

int rowNamed(QTableView* list, const QString& name) {
  for (int row = 0; row < list->model()->rowCount(); ++row)
    if (list->model()->index(row, 0).data().toString() == name) return row;
  return -1;
}

// What icat reads for the live files below `folder` of the image, by their
// paths below it.
std::map<std::string, std::string> icatBelow(const fs::path& image, const std::vector<TskEntry>& entries,
                                             const std::string& folder) {
  std::map<std::string, std::string> files;
  const std::string prefix = folder.empty() ? "" : folder + "/";
  for (const TskEntry& e : entries)
    if (!e.folder && !e.deleted && e.path.starts_with(prefix))
      files[e.path.substr(prefix.size())] = quorvel::test::icat(image, e.address);
  return files;
}

// What icat reads for one live file of the image.
std::string icatOf(const fs::path& image, const std::vector<TskEntry>& entries, const std::string& path) {
  for (const TskEntry& e : entries)
    if (e.path == path && !e.deleted) return quorvel::test::icat(image, e.address);
  qFatal("fls lists no %s", path.c_str());
}

bool jobControlsShown(QWidget* screen) {
  for (const char* name : {"progressBar", "pauseButton", "resumeButton", "stopButton"})
    if (!part<QWidget>(screen, name)->isHidden()) return true;
  return false;
}

// A recording desktop that does something on the screen while the user is
// being asked, as a user may click while a question is up.
class ActingDesktop : public RecordingDesktop {
 public:
  bool question(QWidget* parent, const QString& text) override {
    if (whileAsked) whileAsked();
    return RecordingDesktop::question(parent, text);
  }
  std::function<void()> whileAsked;
};

// Installs an ActingDesktop for one test, after TestDesktop's.
class ActingDesktopScope {
 public:
  ActingDesktopScope() {
    auto acting = std::make_unique<ActingDesktop>();
    desktop_ = acting.get();
    previous_ = replaceDesktopServices(std::move(acting));
  }
  ~ActingDesktopScope() { replaceDesktopServices(std::move(previous_)); }
  ActingDesktop* operator->() { return desktop_; }

 private:
  ActingDesktop* desktop_;
  std::unique_ptr<DesktopServices> previous_;
};

// A FAT16 volume image of `mebibytes` made by mkfs.vfat in `folder`, with
// `files` copied into its root by mcopy, in order.
fs::path fatImageWith(const fs::path& folder, int mebibytes, const std::vector<std::pair<std::string, QByteArray>>& files) {
  const fs::path image = folder / "volume.img";
  const auto run = [](const std::vector<std::string>& argv) {
    const quorvel::test::CommandResult r = quorvel::test::runCommand(argv);
    if (r.exitCode != 0) qFatal("%s failed: %s", argv.front().c_str(), r.err.c_str());
  };
  run({"mkfs.vfat", "-F", "16", "-C", image.string(), std::to_string(mebibytes * 1024)});
  for (const auto& [name, bytes] : files) {
    const fs::path file = folder / "in";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.constData(), bytes.size());
    run({"env", "MTOOLS_SKIP_CHECK=1", "mcopy", "-i", image.string(), file.string(), "::" + name});
  }
  return image;
}

// A picture of two colours, left and right, as Qt writes it in `format`.
QByteArray pictureFile(const QSize& size, const char* format) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(QColor(200, 30, 40));
  for (int y = 0; y < size.height(); ++y)
    for (int x = size.width() / 2; x < size.width(); ++x) picture.setPixelColor(x, y, QColor(20, 60, 220));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, format)) qFatal("cannot write a %s picture", format);
  return bytes;
}

bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16 && std::abs(a.blue() - b.blue()) <= 16;
}

}  // namespace

class ScanScreenTest : public QObject {
  Q_OBJECT

 private:
  // A scanned main NTFS volume on a shown screen, for the tests that browse it.
  struct Scanned {
    quorvel::OpenImage image;
    QWidget host;
    VolumeScanDlg* screen = nullptr;
  };
  static fs::path mainImage() { return fixturePath("ntfs/ntfs-main.img"); }
  static const std::vector<TskEntry>& mainEntries() {
    static const std::vector<TskEntry> entries = userEntries(mainImage());
    return entries;
  }
  // The entries the scan lists in an "a/b" folder of the root; none when it is not there.
  static std::vector<quorvel::EntryId> entriesIn(const quorvel::FileSystemParser& parser, const std::string& folder) {
    std::vector<quorvel::EntryId> level = parser.topEntries();  // the root's own entries
    std::string rest = folder;
    while (!rest.empty()) {
      const std::string part = rest.substr(0, rest.find('/'));
      rest = rest.find('/') == std::string::npos ? "" : rest.substr(rest.find('/') + 1);
      quorvel::EntryId at = quorvel::kNoEntry;
      for (const quorvel::EntryId id : level)
        if (parser.name(id) == part) at = id;
      if (at == quorvel::kNoEntry) return {};
      level = parser.children(at);
    }
    return level;
  }
  // Files the scan lists below an "a/b" folder of the root that are never saved.
  static std::uint64_t neverSavedFilesBelow(Scanned& scanned, const std::string& folder) {
    const quorvel::FileSystemParser& parser = scanned.image.session()->parser();
    std::uint64_t count = 0;
    std::vector<quorvel::EntryId> pending = entriesIn(parser, folder);
    while (!pending.empty()) {
      const quorvel::EntryId id = pending.back();
      pending.pop_back();
      if (parser.isFolder(id)) {
        for (const quorvel::EntryId child : parser.children(id)) pending.push_back(child);
      } else if (parser.neverSaved(id)) {
        ++count;
      }
    }
    return count;
  }
  // Scans the volume chosen on scanned.image.
  static bool scan(Scanned& scanned, quorvel::RecoveryMode mode = quorvel::RecoveryMode::Standard) {
    scanned.screen = new VolumeScanDlg(scanned.image, mode, &scanned.host);
    scanned.screen->show();
    return jobEnds(scanned.screen);
  }

 private slots:
  void initTestCase() {
    // The list's times are local times; the oracle's are UTC.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  void aFinishedScanShowsTheVolumesTopLevel() {
    TestDesktop desktop;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    QCOMPARE(desktop->messages, QStringList{quorvel::kScanDone});
    QCOMPARE(statusOf(s.screen), QString(quorvel::kScanDone));
    QVERIFY(part<QPushButton>(s.screen, "backButton")->isEnabled());
    QVERIFY(!jobControlsShown(s.screen));

    const QModelIndex top = treeOf(s.screen)->model()->index(0, 0);
    QCOMPARE(top.data().toString(), QString("ROOT"));
    QVERIFY(treeOf(s.screen)->isExpanded(top));
    std::set<QString> shown;
    for (const QString& name : childNames(s.screen, top))
      if (!name.startsWith('$') && name != "ORPHAN_ENTRY") shown.insert(name);
    std::set<QString> listed;
    for (const TskEntry& e : mainEntries())
      if (folderOf(e.path).empty()) listed.insert(QString::fromStdString(e.path));
    QCOMPARE(shown, listed);
  }

  // The tree is complete before the user is told that the scan is done: the
  // message box stands in front of it.
  void theTreeStandsBehindTheDoneMessage() {
    TestDesktop desktop;
    Scanned s;
    qsizetype topAtMessage = -1;
    desktop->onInformation = [&](const QString&) {
      topAtMessage = childNames(s.screen, treeOf(s.screen)->model()->index(0, 0)).size();
    };
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    QCOMPARE(desktop->messages, QStringList{quorvel::kScanDone});
    QVERIFY(topAtMessage > 0);
    QCOMPARE(topAtMessage, childNames(s.screen, treeOf(s.screen)->model()->index(0, 0)).size());
    desktop->onInformation = nullptr;
  }

  // A click on a folder lists its files, not its sub-folders, with the
  // times and sizes the oracle reads; deleted entries are red in the tree.
  void aClickedFolderListsItsFiles_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("top") << "";
    QTest::newRow("two levels") << "Documents";
    QTest::newRow("one file") << "Documents/Letters";
    QTest::newRow("four levels") << "Documents/Projects/2024/Q1";
    QTest::newRow("deleted files") << "Trash";
    QTest::newRow("deleted folder") << "Gone";
    QTest::newRow("non-Latin") << "Unicode";
  }
  void aClickedFolderListsItsFiles() {
    QFETCH(QString, folder);
    TestDesktop desktop;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    const QModelIndex item = itemAt(s.screen, folder);
    QVERIFY(item.isValid());
    click(treeOf(s.screen), item);

    std::map<QString, QStringList> want;
    std::set<QString> deleted, folders;
    for (const TskEntry& e : mainEntries()) {
      if (folderOf(e.path) != folder.toStdString()) continue;
      const QString name = QString::fromStdString(quorvel::test::baseName(e.path));
      if (e.deleted) deleted.insert(name);
      if (e.folder) {
        folders.insert(name);
        continue;
      }
      want[name] =
          texts({quorvel::test::baseName(e.path), quorvel::test::rowTime(e.created), quorvel::test::rowTime(e.accessed),
                 quorvel::test::rowTime(e.modified), quorvel::sizeText(static_cast<std::uint64_t>(e.size))});
    }
    std::map<QString, QStringList> shown = rowsByFirstColumn(listOf(s.screen));
    for (auto& [name, cells] : shown) {
      QCOMPARE(cells.size(), 7);
      // A deleted file says what is left of its content; a live one says nothing.
      const QString state = cells.takeLast();
      QVERIFY2(state.isEmpty() == !deleted.count(name), qPrintable(name + ": " + state));
      cells.removeLast();  // attribute letters: no oracle reads them
    }
    if (folder.isEmpty()) std::erase_if(shown, [](const auto& row) { return row.first.startsWith('$'); });
    QCOMPARE(shown, want);

    for (int row = 0; row < treeOf(s.screen)->model()->rowCount(item); ++row) {
      const QModelIndex child = treeOf(s.screen)->model()->index(row, 0, item);
      const QString name = child.data().toString();
      if (name.startsWith('$') || name == "ORPHAN_ENTRY") continue;
      QVERIFY2(want.count(name) || folders.count(name), qPrintable(name));
      const QVariant colour = child.data(Qt::ForegroundRole);
      QCOMPARE(colour.isValid() && colour.value<QColor>() == QColor(255, 0, 0), deleted.count(name) == 1);
    }
    // The list draws deleted files red as the tree does.
    QAbstractItemModel* rows = listOf(s.screen)->model();
    for (int row = 0; row < rows->rowCount(); ++row) {
      const QString name = rows->index(row, 0).data().toString();
      for (int column = 0; column < rows->columnCount(); ++column) {
        const QVariant colour = rows->index(row, column).data(Qt::ForegroundRole);
        QCOMPARE(colour.isValid() && colour.value<QColor>() == QColor(255, 0, 0), deleted.count(name) == 1);
      }
    }
  }

  // The name column takes the spare width and shows the whole name over it;
  // a time shows its ISO UTC text with seconds; a click on a title sorts by
  // value, and the boxes stay with their files.
  void theListCanBeReadAndSorted() {
    TestDesktop desktop;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    s.screen->resize(1200, 700);
    click(treeOf(s.screen), itemAt(s.screen, "Compressed"));
    QTableView* list = listOf(s.screen);
    QAbstractItemModel* rows = list->model();
    QVERIFY(rows->rowCount() >= 3);
    QHeaderView* header = list->horizontalHeader();
    // The columns fill the list, the name taking what the others leave, and
    // more of it when the window grows.
    const auto shownWidth = [&] {
      int width = 0;
      for (int column = 0; column < rows->columnCount(); ++column)
        if (!list->isColumnHidden(column)) width += header->sectionSize(column);
      return width;
    };
    const int narrow = header->sectionSize(0);
    QVERIFY(narrow >= 150);
    QVERIFY(shownWidth() >= list->viewport()->width());
    s.screen->resize(2400, 700);
    QCoreApplication::processEvents();
    QVERIFY2(header->sectionSize(0) > narrow + 50, qPrintable(QString::number(header->sectionSize(0))));
    QCOMPARE(shownWidth(), list->viewport()->width());

    const QRegularExpression iso("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$");
    for (int row = 0; row < rows->rowCount(); ++row) {
      QCOMPARE(rows->index(row, 0).data(Qt::ToolTipRole).toString().section('\n', 0, 0),
               rows->index(row, 0).data().toString());
      const QString modified = rows->index(row, 3).data(Qt::ToolTipRole).toString().section('\n', 0, 0);
      QVERIFY2(iso.match(modified).hasMatch(), qPrintable(modified));
    }

    // Sizes sort by bytes, whatever their units say ("41 Bytes" before "137.77 KB").
    const quorvel::FileSystemParser& parser = s.image.session()->parser();
    const auto sizesShown = [&] {
      std::vector<std::uint64_t> sizes;
      for (int row = 0; row < rows->rowCount(); ++row)
        for (const quorvel::EntryId id : entriesIn(parser, "Compressed"))
          if (QString::fromStdString(parser.name(id)) == rows->index(row, 0).data().toString())
            sizes.push_back(parser.size(id));
      return sizes;
    };
    rows->setData(rows->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    const QString checkedName = rows->index(0, 0).data().toString();
    const int sizeColumn = 4;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(sizeColumn) + header->sectionSize(sizeColumn) / 2,
                             header->height() / 2));
    std::vector<std::uint64_t> sizes = sizesShown();
    QCOMPARE(sizes.size(), static_cast<std::size_t>(rows->rowCount()));
    QVERIFY(std::is_sorted(sizes.begin(), sizes.end()));
    for (int row = 0; row < rows->rowCount(); ++row)
      QCOMPARE(rows->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked,
               rows->index(row, 0).data().toString() == checkedName);
  }

  void aClickedFileIsTheOnlyRow() {
    TestDesktop desktop;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, "Documents"));
    click(treeOf(s.screen), itemAt(s.screen, "Documents/Letters/bank.txt"));
    QCOMPARE(listOf(s.screen)->model()->rowCount(), 1);
    QCOMPARE(rowTexts(listOf(s.screen), 0).first(), QString("bank.txt"));
    QCOMPARE(rowTexts(listOf(s.screen), 0).at(3), QString::fromStdString(quorvel::test::rowTime(1557126489)));
  }

  // The selected folder's contents go into the output folder, each file
  // with the bytes icat reads, after the user has agreed to the count.
  void savingTheSelectedFolderWritesWhatIcatReads_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("nested folders") << "Documents/Projects";
    QTest::newRow("compressed") << "Compressed";
    QTest::newRow("sparse") << "Sparse";
    QTest::newRow("fragmented") << "Fragmented";
  }
  void savingTheSelectedFolderWritesWhatIcatReads() {
    QFETCH(QString, folder);
    TestDesktop desktop;
    quorvel::test::TempFolder out;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, folder));
    desktop->folders = {QString::fromStdString((out.path() / "picked").string())};
    press(s.screen, "browseButton");
    desktop->answers = {true};
    press(s.screen, "saveButton");
    QVERIFY(jobEnds(s.screen));

    // The count is of every file listed there: those fls lists, and the
    // deleted names only folder index slack keeps, which are never saved.
    std::uint64_t files = neverSavedFilesBelow(s, folder.toStdString());
    for (const TskEntry& e : mainEntries())
      if (!e.folder && e.path.starts_with(folder.toStdString() + "/")) ++files;
    QCOMPARE(desktop->questions, QStringList{QString::fromStdString(quorvel::saveQuestion(files))});
    QCOMPARE(desktop->plainMessages, QStringList{quorvel::kWorkDone});
    QVERIFY(filesBelow(out.path() / "picked") == icatBelow(mainImage(), mainEntries(), folder.toStdString()));
    QVERIFY(part<QPushButton>(s.screen, "backButton")->isEnabled());
    QVERIFY(treeOf(s.screen)->isEnabled());
  }

  void answeringNoSavesNothing() {
    TestDesktop desktop;
    quorvel::test::TempFolder out;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, "Documents/Projects/2024/Q1"));
    part<QLineEdit>(s.screen, "outputEdit")->setText(QString::fromStdString(out.path().string()));
    press(s.screen, "saveButton");
    QVERIFY(jobEnds(s.screen));
    QCOMPARE(desktop->questions, QStringList{QString::fromStdString(quorvel::saveQuestion(2))});
    QVERIFY(desktop->plainMessages.isEmpty());
    QVERIFY(filesBelow(out.path()).empty());
  }

  // Save writes nowhere without a folder the user named, whether it saves a
  // folder or one selected file.
  void aBlankOutputFolderIsRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::newRow("folder, empty") << "" << "Documents";
    QTest::newRow("folder, blanks") << "   " << "Documents";
    QTest::newRow("one file, empty") << "" << "readme.txt";
    QTest::newRow("one file, blanks") << " \t " << "readme.txt";
  }
  void aBlankOutputFolderIsRefused() {
    QFETCH(QString, text);
    QFETCH(QString, selected);
    TestDesktop desktop;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    part<QLineEdit>(s.screen, "outputEdit")->setText(text);
    click(treeOf(s.screen), itemAt(s.screen, selected));
    press(s.screen, "saveButton");
    QCOMPARE(desktop->plainMessages, QStringList{quorvel::kSelectOutputFolder});
    QVERIFY(desktop->questions.isEmpty());
    QVERIFY(!s.screen->jobRunning());
  }

  // Checks given in the tree or the list decide what is saved, each item
  // below the folders that lead to it; the selection no longer counts.
  void checkedItemsAreSavedWithTheirFolders() {
    TestDesktop desktop;
    quorvel::test::TempFolder out;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    QTreeView* tree = treeOf(s.screen);
    QTableView* list = listOf(s.screen);

    // readme.txt by its row's box.
    click(tree, itemAt(s.screen, ""));
    const int readme = rowNamed(list, "readme.txt");
    QVERIFY(readme >= 0);
    list->model()->setData(list->model()->index(readme, 0), Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(itemAt(s.screen, "readme.txt").data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // Letters by its tree box; its rows follow.
    tree->model()->setData(itemAt(s.screen, "Documents/Letters"), Qt::Checked, Qt::CheckStateRole);
    click(tree, itemAt(s.screen, "Documents/Letters"));
    QCOMPARE(list->model()->index(rowNamed(list, "bank.txt"), 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(itemAt(s.screen, "Documents").data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));

    click(tree, itemAt(s.screen, "Documents/Projects"));  // selected, but not checked
    part<QLineEdit>(s.screen, "outputEdit")->setText(QString::fromStdString(out.path().string()));
    desktop->answers = {true};
    press(s.screen, "saveButton");
    QVERIFY(jobEnds(s.screen));

    QCOMPARE(desktop->questions, QStringList{QString::fromStdString(quorvel::saveQuestion(2))});
    std::map<std::string, std::string> want;
    for (const char* path : {"Documents/Letters/bank.txt", "readme.txt"})
      want[path] = icatOf(mainImage(), mainEntries(), path);
    QVERIFY(filesBelow(out.path()) == want);
  }

  // The list's check-all box checks the folder's files in the tree; its
  // sub-folders keep their own boxes.
  void theCheckAllBoxChecksTheFolderFiles() {
    TestDesktop desktop;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, "Documents"));
    QTableView* list = listOf(s.screen);
    list->model()->setHeaderData(0, Qt::Horizontal, Qt::Checked, Qt::CheckStateRole);
    const auto check = [&](const char* path) { return itemAt(s.screen, path).data(Qt::CheckStateRole).toInt(); };
    QCOMPARE(check("Documents/empty.txt"), int(Qt::Checked));
    QCOMPARE(check("Documents/five-thousand.txt"), int(Qt::Checked));
    QCOMPARE(check("Documents/Letters"), int(Qt::Unchecked));
    QCOMPARE(check("Documents"), int(Qt::PartiallyChecked));
  }

  // Checked search results are saved below the folders they were found in.
  void checkedSearchResultsAreSavedWithTheirFolders() {
    TestDesktop desktop;
    quorvel::test::TempFolder out;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    part<QLineEdit>(s.screen, "searchEdit")->setText("plan|review");
    press(s.screen, "searchButton");
    QVERIFY(jobEnds(s.screen));
    QTableView* list = listOf(s.screen);
    QCOMPARE(list->model()->rowCount(), 2);
    list->model()->setHeaderData(0, Qt::Horizontal, Qt::Checked, Qt::CheckStateRole);
    part<QLineEdit>(s.screen, "outputEdit")->setText(QString::fromStdString(out.path().string()));
    desktop->answers = {true};
    press(s.screen, "saveButton");
    QVERIFY(jobEnds(s.screen));
    QCOMPARE(desktop->questions, QStringList{QString::fromStdString(quorvel::saveQuestion(2))});
    std::map<std::string, std::string> want;
    for (const char* path : {"Documents/Projects/2024/Q1/plan.txt", "Documents/Projects/2024/Q2/review.txt"})
      want[path] = icatOf(mainImage(), mainEntries(), path);
    QVERIFY(filesBelow(out.path()) == want);
  }

  // Nothing checked: Save writes the selected file alone, a tree item or a
  // list row, and says where it went.
  void aSelectedFileIsSavedAlone_data() {
    QTest::addColumn<bool>("listRow");
    QTest::newRow("tree item") << false;
    QTest::newRow("list row") << true;
  }
  void aSelectedFileIsSavedAlone() {
    QFETCH(bool, listRow);
    TestDesktop desktop;
    quorvel::test::TempFolder out;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    part<QLineEdit>(s.screen, "outputEdit")->setText(QString::fromStdString(out.path().string()));
    if (listRow) {
      click(treeOf(s.screen), itemAt(s.screen, "Documents/Projects/2024/Q1"));
      const int row = rowNamed(listOf(s.screen), "budget.csv");
      QVERIFY(row >= 0);
      click(listOf(s.screen), listOf(s.screen)->model()->index(row, 1));
    } else {
      click(treeOf(s.screen), itemAt(s.screen, "Documents/Projects/2024/Q1/budget.csv"));
    }
    press(s.screen, "saveButton");
    QVERIFY(jobEnds(s.screen));
    QVERIFY2(desktop->questions.isEmpty(), qPrintable(desktop->questions.join("; ")));
    const fs::path written = out.path() / "budget.csv";
    QCOMPARE(desktop->plainMessages, QStringList{QString::fromStdString(wizard::fileDumpedMessage(written.string()))});
    QCOMPARE(desktop->offeredFolders, QStringList{QString::fromStdString(out.path().string())});
    const std::map<std::string, std::string> want = {
        {"budget.csv", icatOf(mainImage(), mainEntries(), "Documents/Projects/2024/Q1/budget.csv")}};
    QVERIFY(filesBelow(out.path()) == want);
  }

  // A double-click opens the preview on the file, the pane closed or not,
  // and writes nothing, even with an output folder named.
  void aDoubleClickOpensThePreviewAndSavesNothing_data() {
    QTest::addColumn<bool>("listRow");
    QTest::newRow("tree item") << false;
    QTest::newRow("list row") << true;
  }
  void aDoubleClickOpensThePreviewAndSavesNothing() {
    QFETCH(bool, listRow);
    TestDesktop desktop;
    quorvel::test::TempFolder out;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    part<QLineEdit>(s.screen, "outputEdit")->setText(QString::fromStdString(out.path().string()));
    collapsePane(s.screen);
    QCOMPARE(paneWidth(s.screen), 0);
    if (listRow) {
      click(treeOf(s.screen), itemAt(s.screen, "Documents/Letters"));
      doubleClick(listOf(s.screen), listOf(s.screen)->model()->index(rowNamed(listOf(s.screen), "bank.txt"), 1));
    } else {
      doubleClick(treeOf(s.screen), itemAt(s.screen, "Documents/Letters/bank.txt"));
    }
    QVERIFY(paneWidth(s.screen) > 0);
    QVERIFY(previewShows(s.screen, "bank.txt"));
    QCOMPARE(previewView(s.screen), PreviewView::Text);
    QCOMPARE(previewText(s.screen),
             QString::fromStdString(icatOf(mainImage(), mainEntries(), "Documents/Letters/bank.txt")));
    QVERIFY(!s.screen->jobRunning());
    QVERIFY(desktop->questions.isEmpty());
    QVERIFY(desktop->plainMessages.isEmpty());
    QVERIFY(filesBelow(out.path()).empty());
  }

  // The selected row's file beside the list: text as it reads, anything
  // else as hexdump -C shows its first 64 KiB; the caption says how much
  // is shown. A folder, and a list with no row selected, leave an empty
  // pane with a hint.
  void theSelectedRowIsPreviewed_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<PreviewView>("view");
    QTest::newRow("text") << "Documents/five-thousand.txt" << PreviewView::Text;
    QTest::newRow("compressed text, longer than shown") << "Compressed/five-units.txt" << PreviewView::Text;
    QTest::newRow("compressed binary") << "Compressed/incompressible.bin" << PreviewView::Hex;
    QTest::newRow("fragmented binary") << "Fragmented/scattered.bin" << PreviewView::Hex;
    QTest::newRow("empty") << "Documents/empty.txt" << PreviewView::Message;
  }
  void theSelectedRowIsPreviewed() {
    QFETCH(QString, path);
    QFETCH(PreviewView, view);
    TestDesktop desktop;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    const QString folder = path.section('/', 0, -2), name = path.section('/', -1);
    click(treeOf(s.screen), itemAt(s.screen, folder));
    QVERIFY(previewShows(s.screen, ""));
    QCOMPARE(previewMessage(s.screen), QString(wizard::kPreviewHint));
    click(listOf(s.screen), listOf(s.screen)->model()->index(rowNamed(listOf(s.screen), name), 1));
    QVERIFY(previewShows(s.screen, name));
    QCOMPARE(previewView(s.screen), view);

    const std::string whole = icatOf(mainImage(), mainEntries(), path.toStdString());
    const std::string shown = whole.substr(0, 64 * 1024);
    if (view == PreviewView::Text) {
      QCOMPARE(previewText(s.screen), QString::fromStdString(shown));
      QCOMPARE(previewNote(s.screen), QString("Text, UTF-8"));
    } else if (view == PreviewView::Hex) {
      QCOMPARE(previewHex(s.screen), hexdumpOf(shown));
    } else {
      QCOMPARE(previewMessage(s.screen), QString(wizard::kEmptyFile));
    }
    if (whole.size() > shown.size())
      QVERIFY2(previewDetail(s.screen).contains("first 64 KiB of " + QString::fromStdString(quorvel::sizeText(whole.size()))),
               qPrintable(previewDetail(s.screen)));
    else if (!whole.empty())
      QVERIFY2(previewDetail(s.screen).contains("whole file"), qPrintable(previewDetail(s.screen)));
    QVERIFY(desktop->messages.size() == 1 && desktop->plainMessages.isEmpty());  // the scan's message alone

    // The folder clicked again lists its files afresh, none selected.
    click(treeOf(s.screen), itemAt(s.screen, folder));
    QVERIFY(previewShows(s.screen, ""));
    QCOMPARE(previewMessage(s.screen), QString(wizard::kPreviewHint));
  }

  // Pictures show through Qt's image readers, whatever their names say,
  // scaled down to the pane with their shape kept.
  void aSelectedPictureIsShownInThePane_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::newRow("PNG") << "photo.png" << QByteArray("PNG") << QSize(64, 48);
    QTest::newRow("JPEG") << "photo.jpg" << QByteArray("JPEG") << QSize(64, 48);
    QTest::newRow("PNG named as text") << "notes.txt" << QByteArray("PNG") << QSize(64, 48);
    QTest::newRow("larger than the pane") << "wide.png" << QByteArray("PNG") << QSize(3000, 1000);
  }
  void aSelectedPictureIsShownInThePane() {
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    TestDesktop desktop;
    quorvel::test::TempFolder folder;
    const fs::path image =
        fatImageWith(folder.path(), 16, {{name.toUpper().toStdString(), pictureFile(size, format.constData())}});
    Scanned s;
    openVolumeImage(s.image, image);
    QVERIFY(scan(s));
    const QModelIndex item = itemAt(s.screen, name.toUpper());
    QVERIFY(item.isValid());
    click(treeOf(s.screen), item);
    QVERIFY(previewShows(s.screen, name.toUpper()));
    QCOMPARE(previewView(s.screen), PreviewView::Picture);
    QCOMPARE(previewNote(s.screen), QString("%1 picture, %2 × %3 pixels")
                                        .arg(QString(format))
                                        .arg(size.width())
                                        .arg(size.height()));
    const QPixmap shown = previewPicture(s.screen);
    const QSize room = part<QLabel>(s.screen, "previewPicture")->size();
    QVERIFY(shown.width() <= room.width() && shown.height() <= room.height());
    if (size.width() <= room.width() && size.height() <= room.height()) QCOMPARE(shown.size(), size);
    QVERIFY(std::abs(shown.width() * size.height() - shown.height() * size.width()) <= size.width());
    const QImage pixels = shown.toImage();
    QVERIFY(near(pixels.pixelColor(shown.width() / 4, shown.height() / 2), QColor(200, 30, 40)));
    QVERIFY(near(pixels.pixelColor(shown.width() * 3 / 4, shown.height() / 2), QColor(20, 60, 220)));
  }

  // A picture past the limit is not read; the pane says why.
  void aPictureTooBigToPreviewSaysSo() {
    TestDesktop desktop;
    quorvel::test::TempFolder folder;
    QByteArray big = pictureFile(QSize(16, 16), "PNG");
    big.append(QByteArray(33 * 1024 * 1024, '\0'));  // behind the picture's end
    const fs::path image = fatImageWith(folder.path(), 64, {{"BIG.PNG", big}});
    Scanned s;
    openVolumeImage(s.image, image);
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, "BIG.PNG"));
    QVERIFY(previewShows(s.screen, "BIG.PNG"));
    QCOMPARE(previewView(s.screen), PreviewView::Message);
    QVERIFY2(previewMessage(s.screen).startsWith("This picture is too big to preview"), qPrintable(previewMessage(s.screen)));
  }

  // A file whose clusters lie past the image's end: the pane says it could
  // not be read, and no box comes up.
  void aFileThatCannotBeReadSaysSoInThePane() {
    TestDesktop desktop;
    quorvel::test::TempFolder folder;
    const fs::path image =
        fatImageWith(folder.path(), 16, {{"FILLER.BIN", QByteArray(9 * 1024 * 1024, 'x')}, {"LOST.TXT", "lost words\n"}});
    fs::resize_file(image, 8 * 1024 * 1024);
    Scanned s;
    openVolumeImage(s.image, image);
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, "LOST.TXT"));
    QVERIFY(previewShows(s.screen, "LOST.TXT"));
    QCOMPARE(previewView(s.screen), PreviewView::Message);
    QVERIFY2(previewMessage(s.screen).startsWith("could not read this file: "), qPrintable(previewMessage(s.screen)));
    QCOMPARE(desktop->messages, QStringList{quorvel::kScanDone});
    QVERIFY(desktop->plainMessages.isEmpty());
  }

  // The selection moved row by row faster than files are read: the pane
  // ends on the last row's file, and nothing older shows after it.
  void movingTheSelectionQuicklyEndsWithTheLastRow() {
    TestDesktop desktop;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, "Many"));
    QTableView* list = listOf(s.screen);
    QVERIFY(list->model()->rowCount() > 20);
    click(list, list->model()->index(0, 1));
    for (int row = 1; row <= 20; ++row) QTest::keyClick(list, Qt::Key_Down);
    const QString last = list->model()->index(list->currentIndex().row(), 0).data().toString();
    QCOMPARE(list->currentIndex().row(), 20);
    QVERIFY(previewShows(s.screen, last));
    const QString text = previewText(s.screen);
    QCOMPARE(text, QString::fromStdString(icatOf(mainImage(), mainEntries(), "Many/" + last.toStdString())));
    QCoreApplication::processEvents();
    QCOMPARE(previewName(s.screen), last);
    QCOMPARE(previewText(s.screen), text);
  }

  // A save started while the preview reads stops the read first; the save
  // writes what it was asked to, and the pane shows nothing new meanwhile.
  void aSaveStopsThePreviewRead() {
    TestDesktop recording;
    ActingDesktopScope desktop;
    quorvel::test::TempFolder out;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, "Fragmented"));
    click(listOf(s.screen), listOf(s.screen)->model()->index(rowNamed(listOf(s.screen), "scattered.bin"), 1));
    treeOf(s.screen)->model()->setData(itemAt(s.screen, "Documents/Letters"), Qt::Checked, Qt::CheckStateRole);
    part<QLineEdit>(s.screen, "outputEdit")->setText(QString::fromStdString(out.path().string()));
    QString paneWhileAsked;
    desktop->whileAsked = [&] { paneWhileAsked = previewName(s.screen) + "|" + previewMessage(s.screen); };
    desktop->answers = {true};
    press(s.screen, "saveButton");
    QVERIFY(jobEnds(s.screen));
    QVERIFY2(paneWhileAsked == "scattered.bin|" || paneWhileAsked == QString("|") + wizard::kPreviewWaits,
             qPrintable(paneWhileAsked));
    const std::map<std::string, std::string> want = {
        {"Documents/Letters/bank.txt", icatOf(mainImage(), mainEntries(), "Documents/Letters/bank.txt")}};
    QVERIFY(filesBelow(out.path()) == want);
    // Once the save is done the pane shows the selected file again.
    QVERIFY(previewShows(s.screen, "scattered.bin"));
    QCOMPARE(previewView(s.screen), PreviewView::Hex);
  }

  // Pause holds the scan until Resume; Stop ends it, paused or not, with
  // what was found; either way the user hears once that it is done. The
  // presses come before the worker has read a single MFT record (it waits
  // for its first status to be shown), so a stopped scan has found nothing.
  void theScanObeysPauseResumeAndStop_data() {
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("stop") << QStringList{"stopButton"} << true;
    QTest::newRow("pause, resume") << QStringList{"pauseButton", "resumeButton"} << false;
    QTest::newRow("pause, stop") << QStringList{"pauseButton", "stopButton"} << true;
    QTest::newRow("pause twice, resume twice")
        << QStringList{"pauseButton", "pauseButton", "resumeButton", "resumeButton"} << false;
    QTest::newRow("resume alone") << QStringList{"resumeButton"} << false;
  }
  void theScanObeysPauseResumeAndStop() {
    QFETCH(QStringList, presses);
    QFETCH(bool, stopped);
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    QWidget host;
    auto* screen = new VolumeScanDlg(openVolumeImage(wizardImage, mainImage()), quorvel::RecoveryMode::Standard, &host);
    screen->show();
    QVERIFY(part<QPushButton>(screen, "backButton")->isEnabled());  // it asks before it stops the scan
    int pauses = 0;
    for (const QString& button : presses) {
      press(screen, button.toUtf8().constData());
      pauses += button == "pauseButton" ? 1 : button == "resumeButton" && pauses > 0 ? -1 : 0;
      if (button == "stopButton") pauses = 0;
      if (pauses > 0) {
        // However long it is left, a paused scan does not end.
        QTest::qWait(300);
        QVERIFY(screen->jobRunning());
      }
    }
    QVERIFY(jobEnds(screen));
    QCOMPARE(desktop->messages, QStringList{quorvel::kScanDone});
    QVERIFY(part<QPushButton>(screen, "backButton")->isEnabled());
    QVERIFY(!jobControlsShown(screen));
    QCOMPARE(treeOf(screen)->model()->index(0, 0).data().toString(), QString("ROOT"));
    QCOMPARE(childNames(screen, treeOf(screen)->model()->index(0, 0)).contains("readme.txt"), !stopped);
  }

  // While a save runs, the results are out of reach and Stop ends it: a
  // save stopped as it starts writes nothing, and says it is done.
  void stopEndsASave() {
    TestDesktop recording;
    ActingDesktopScope desktop;
    quorvel::test::TempFolder out;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, "Documents"));
    part<QLineEdit>(s.screen, "outputEdit")->setText(QString::fromStdString(out.path().string()));
    bool reachable = true;
    desktop->whileAsked = [&] {
      reachable = treeOf(s.screen)->isEnabled() || listOf(s.screen)->isEnabled() ||
                  part<QPushButton>(s.screen, "saveButton")->isEnabled() ||
                  part<QPushButton>(s.screen, "searchButton")->isEnabled();
      QVERIFY(jobControlsShown(s.screen));
      press(s.screen, "stopButton");
    };
    desktop->answers = {true};
    press(s.screen, "saveButton");
    QVERIFY(jobEnds(s.screen));
    QVERIFY(!reachable);
    QCOMPARE(desktop->questions.size(), 1);
    QCOMPARE(desktop->plainMessages, QStringList{quorvel::kWorkDone});
    QVERIFY(filesBelow(out.path()).empty());
    QVERIFY(treeOf(s.screen)->isEnabled());
    QVERIFY(!jobControlsShown(s.screen));
  }

  void aSaveStoppedBeforeItIsConfirmedAsksNothing() {
    TestDesktop desktop;
    quorvel::test::TempFolder out;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, "Many"));
    part<QLineEdit>(s.screen, "outputEdit")->setText(QString::fromStdString(out.path().string()));
    press(s.screen, "saveButton");
    press(s.screen, "stopButton");
    QCOMPARE(statusOf(s.screen), QString("stop button pressed.Please wait for the process to be stopped."));
    QVERIFY(jobEnds(s.screen));
    QVERIFY(desktop->questions.isEmpty());
    QVERIFY(filesBelow(out.path()).empty());
  }

  void closingStopsTheScan() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    QWidget host;
    auto* screen = new VolumeScanDlg(openVolumeImage(wizardImage, mainImage()), quorvel::RecoveryMode::Standard, &host);
    screen->show();
    desktop->answers = {true};
    screen->close();
    QCOMPARE(desktop->questions, QStringList{"A scan is running. Stop it and close the application?"});
    QCOMPARE(desktop->endedWith, 0);
    QCOMPARE(statusOf(screen), QString("All thread Stopped"));
    QVERIFY(jobEnds(screen));
  }

  // Closing or Back while a save is paused names the save; Yes resumes it
  // into its stop and waits for its worker before the process would end or
  // the screen goes, so every file left in the output folder has the size
  // the scan lists for it. No keeps the save going.
  void leavingDuringAPausedSaveLeavesNoFileCutShort_data() {
    QTest::addColumn<bool>("back");
    QTest::newRow("close") << false;
    QTest::newRow("back") << true;
  }
  void leavingDuringAPausedSaveLeavesNoFileCutShort() {
    QFETCH(bool, back);
    TestDesktop desktop;
    quorvel::test::TempFolder out;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, "Many"));
    part<QLineEdit>(s.screen, "outputEdit")->setText(QString::fromStdString(out.path().string()));
    // The save's question; No to leaving; then Yes.
    desktop->answers = {true, false, true};
    press(s.screen, "saveButton");
    // Files are being written once the status names one.
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(s.screen).startsWith("saving File"), 300000);
    press(s.screen, "pauseButton");
    const auto leave = [&] { back ? press(s.screen, "backButton") : (void)s.screen->close(); };
    const QString asked =
        back ? "A save is running. Stop it and go back?" : "A save is running. Stop it and close the application?";
    leave();
    QCOMPARE(desktop->questions.last(), asked);
    QVERIFY(s.screen->jobRunning() && s.screen->isVisible());
    leave();
    QCOMPARE(desktop->questions.size(), 3);
    QCOMPARE(desktop->questions.last(), asked);
    QCOMPARE(desktop->endedWith, back ? -1 : 0);
    QVERIFY(!s.screen->jobRunning());  // the worker ended before the process would end or the screen go
    QCOMPARE(s.screen->isVisible(), !back);

    const quorvel::FileSystemParser& parser = s.image.session()->parser();
    std::map<std::string, std::uint64_t> sizes;
    for (const quorvel::EntryId top : parser.topEntries())
      if (parser.name(top) == "Many")
        for (const quorvel::EntryId id : parser.children(top)) sizes[parser.name(id)] = parser.size(id);
    QVERIFY(!sizes.empty());
    for (const auto& file : fs::recursive_directory_iterator(out.path())) {
      const std::string name = file.path().filename().string();
      QVERIFY2(sizes.count(name), name.c_str());
      QCOMPARE(std::uint64_t(fs::file_size(file.path())), sizes[name]);
    }
  }

  // Where the output folder takes no file, the save says which folder and
  // why, and nothing runs: no question, no job.
  void aSaveIntoAFolderThatTakesNoFileSaysWhy_data() {
    QTest::addColumn<QString>("folder");  // "FILE" stands for a regular file
    QTest::addColumn<bool>("oneFile");  // a selected file saved alone, else a folder
    QTest::addColumn<QString>("said");
    // Root passes over permission bits; sysfs makes no file for anyone.
    const QString sysfs = "Could not write into the output folder /sys: Permission denied.";
    const QString belowFile = "Could not make the output folder FILE/out: Not a directory.";
    QTest::newRow("no file can be made, a folder") << "/sys" << false << sysfs;
    QTest::newRow("no file can be made, one file") << "/sys" << true << sysfs;
    QTest::newRow("below a regular file, a folder") << "FILE/out" << false << belowFile;
    QTest::newRow("below a regular file, one file") << "FILE/out" << true << belowFile;
  }
  void aSaveIntoAFolderThatTakesNoFileSaysWhy() {
    QFETCH(QString, folder);
    QFETCH(bool, oneFile);
    QFETCH(QString, said);
    if (folder.startsWith('/') && !fs::is_directory(folder.toStdString())) QSKIP("no sysfs here");
    TestDesktop desktop;
    quorvel::test::TempFolder work;
    const QString file = QString::fromStdString((work.path() / "a file").string());
    std::ofstream(file.toStdString()) << "x";
    folder.replace("FILE", file);
    said.replace("FILE", file);
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    const QString statusBefore = statusOf(s.screen);
    part<QLineEdit>(s.screen, "outputEdit")->setText(folder);
    desktop->answers = {true};
    click(treeOf(s.screen), itemAt(s.screen, oneFile ? "Documents/Letters/bank.txt" : "Documents"));
    press(s.screen, "saveButton");
    QVERIFY(!s.screen->jobRunning());
    QCOMPARE(desktop->plainMessages, QStringList{said});
    QVERIFY(desktop->questions.isEmpty());
    QCOMPARE(statusOf(s.screen), statusBefore);
    QCOMPARE(quorvel::test::readWhole(file.toStdString()), std::string("x"));
  }

  // Files the output volume refuses: "work done" with how many of the
  // files were saved and the first one's reason; the count of those not
  // saved stays on the status line; what was saved can be opened.
  void aSaveWithFailuresSaysHowManyAndWhy() {
    TestDesktop desktop;
    quorvel::test::TempFolder out;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    const std::string folder = "Documents";
    click(treeOf(s.screen), itemAt(s.screen, QString::fromStdString(folder)));
    part<QLineEdit>(s.screen, "outputEdit")->setText(QString::fromStdString(out.path().string()));
    // Files may grow to 64 bytes: the smaller ones are saved, the rest refused.
    constexpr std::uint64_t kLimit = 64;
    std::uint64_t files = neverSavedFilesBelow(s, folder), fitting = 0;
    for (const TskEntry& e : mainEntries())
      if (!e.folder && e.path.starts_with(folder + "/")) {
        ++files;
        fitting += static_cast<std::uint64_t>(e.size) <= kLimit ? 1 : 0;
      }
    QVERIFY(fitting > 0 && fitting < files);
    desktop->answers = {true};
    {
      quorvel::test::FileSizeLimit limit(kLimit);
      press(s.screen, "saveButton");
      QVERIFY(jobEnds(s.screen));
    }
    QCOMPARE(statusOf(s.screen), QString::fromStdString(quorvel::notSavedWhole(files - fitting)));
    QCOMPARE(desktop->plainMessages.size(), 1);
    const QString said = desktop->plainMessages.last();
    const QString counts = QString("work done \u2014 %1 of %2 files saved: %3/").arg(fitting).arg(files).arg(
        QString::fromStdString(out.path().string()));
    QVERIFY2(said.startsWith(counts) && said.endsWith(": File too large."), qPrintable(said));
    QCOMPARE(desktop->offeredFolders, QStringList{QString::fromStdString(out.path().string())});
    QVERIFY(desktop->pages.isEmpty());  // OK, not Open folder
  }

  // Matching files anywhere below the top item, listed with their full paths.
  void searchListsMatchingFilesWithTheirPaths_data() {
    QTest::addColumn<QString>("pattern");
    QTest::newRow("either of two") << "plan|REVIEW";
    QTest::newRow("anchored start") << "^item-000";
    QTest::newRow("anchored end") << "\\.CSV$";
    QTest::newRow("deleted too") << "deleted";
    QTest::newRow("non-Latin") << "Привет";
  }
  void searchListsMatchingFilesWithTheirPaths() {
    QFETCH(QString, pattern);
    TestDesktop desktop;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, "Documents"));
    part<QLineEdit>(s.screen, "searchEdit")->setText(pattern);
    press(s.screen, "searchButton");
    QVERIFY(jobEnds(s.screen));

    // The oracle: fls's names, tested by Qt's own expression engine.
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    std::set<QString> want;
    for (const TskEntry& e : mainEntries()) {
      const QString name = QString::fromStdString(quorvel::test::baseName(e.path));
      if (!e.folder && expression.match(name).hasMatch()) want.insert("ROOT/" + QString::fromStdString(e.path));
    }
    QVERIFY(!want.empty());
    // The name stands alone in its column; the folders it lies in get a column of their own.
    std::set<QString> shown;
    for (int row = 0; row < listOf(s.screen)->model()->rowCount(); ++row) {
      const QStringList cells = rowTexts(listOf(s.screen), row);
      QCOMPARE(cells.size(), 8);
      QVERIFY(!cells.first().contains('/'));
      shown.insert(cells.last() + "/" + cells.first());
    }
    QCOMPARE(shown, want);
    QCOMPARE(statusOf(s.screen), QString("%1 %2 found.").arg(want.size()).arg(want.size() == 1 ? "file" : "files"));
    QCOMPARE(desktop->plainMessages, QStringList{quorvel::kSearchingFinished});
    QCOMPARE(wizardState().searchText, pattern);
    QVERIFY(!jobControlsShown(s.screen));
    QVERIFY(treeOf(s.screen)->isEnabled());
  }

  void searchesThatFindNothing_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "" << quorvel::kSearchingFinished;
    QTest::newRow("invalid") << "[" << quorvel::kSearchNotAllowed;
    QTest::newRow("back-reference") << "(plan)\\1" << quorvel::kSearchNotAllowed;
    QTest::newRow("no match") << "no-such-name-anywhere" << quorvel::kSearchingFinished;
    // Exponential in the name's length for a backtracking matcher.
    QTest::newRow("pathological") << "^(.|..)*Z$" << quorvel::kSearchingFinished;
  }
  void searchesThatFindNothing() {
    QFETCH(QString, pattern);
    QFETCH(QString, message);
    TestDesktop desktop;
    Scanned s;
    openVolumeImage(s.image, mainImage());
    QVERIFY(scan(s));
    click(treeOf(s.screen), itemAt(s.screen, "Documents"));
    QVERIFY(listOf(s.screen)->model()->rowCount() > 0);
    part<QLineEdit>(s.screen, "searchEdit")->setText(pattern);
    press(s.screen, "searchButton");
    QVERIFY(jobEnds(s.screen));
    QCOMPARE(listOf(s.screen)->model()->rowCount(), 0);
    QCOMPARE(desktop->plainMessages, QStringList{message});
    QVERIFY(!jobControlsShown(s.screen));
    QVERIFY(part<QPushButton>(s.screen, "saveButton")->isEnabled());
  }

  // Every kind with a parser scans, whatever the letter case of its name,
  // and shows at its top what fls lists there.
  void everyReadableKindScans_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("kind");
    QTest::newRow("NTFS") << "vol-ntfs.img"
                          << "NTFS";
    QTest::newRow("FAT16") << "vol-fat16.img"
                           << "fat16";
    QTest::newRow("FAT32") << "fat/fat32-512.img"
                           << "fAt32";
    QTest::newRow("exFAT") << "fat/exfat-4k.img"
                           << "eXFAT";
  }
  void everyReadableKindScans() {
    QFETCH(QString, image);
    QFETCH(QString, kind);
    TestDesktop desktop;
    Scanned s;
    const fs::path path = fixturePath(image.toUtf8().constData());
    openVolumeImage(s.image, path, kind.toStdString());
    QVERIFY(scan(s));
    QCOMPARE(desktop->messages, QStringList{quorvel::kScanDone});
    const QStringList shown = childNames(s.screen, treeOf(s.screen)->model()->index(0, 0));
    for (const TskEntry& e : userEntries(path))
      if (!e.deleted && folderOf(e.path).empty())
        QVERIFY2(shown.contains(QString::fromStdString(e.path)), e.path.c_str());
  }

  // A volume whose boot sector is not of its kind: the parser says so, and
  // the user can only go back; nothing is offered for browsing or saving.
  void aBootSectorOfAnotherKindEndsTheScan_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("FAT16 read as FAT32") << "vol-fat16.img"
                                         << "FAT32"
                                         << "Selected Drive is not in Fat32 Format";
    QTest::newRow("NTFS read as FAT16") << "vol-ntfs.img"
                                        << "FAT16"
                                        << "Selected Drive is not in Fat16 Format";
    QTest::newRow("FAT32 read as exFAT") << "fat/fat32-512.img"
                                         << "FAT64"
                                         << "Selected Drive is not in exFat Format";
  }
  void aBootSectorOfAnotherKindEndsTheScan() {
    QFETCH(QString, image);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TestDesktop desktop;
    Scanned s;
    openVolumeImage(s.image, fixturePath(image.toUtf8().constData()), kind.toStdString());
    QVERIFY(scan(s));
    QCOMPARE(desktop->messages, QStringList{message});
    QVERIFY(part<QPushButton>(s.screen, "backButton")->isEnabled());
    QVERIFY(!jobControlsShown(s.screen));
    QVERIFY(!part<QPushButton>(s.screen, "saveButton")->isEnabled());
    QVERIFY(!part<QPushButton>(s.screen, "searchButton")->isEnabled());
    QCOMPARE(treeOf(s.screen)->model()->rowCount(), 0);
  }

  void aKindWithoutAParserIsNoValidDrive() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    QWidget host;
    openVolumeImage(wizardImage, mainImage(), "Basic data partition");
    auto* screen = new VolumeScanDlg(wizardImage, quorvel::RecoveryMode::Standard, &host);
    QCOMPARE(desktop->plainMessages, QStringList{quorvel::kNotValidDrive});
    QCOMPARE(statusOf(screen), QString(quorvel::kNotValidDriveStatus));
    QVERIFY(!screen->jobRunning());
    QVERIFY(part<QPushButton>(screen, "backButton")->isEnabled());
    QVERIFY(!part<QPushButton>(screen, "saveButton")->isEnabled());
  }

  void withoutASourceTheUserIsToldToRestart_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("captioned");
    QTest::newRow("NTFS") << "NTFS" << true;
    QTest::newRow("FAT16") << "FAT16" << false;
  }
  void withoutASourceTheUserIsToldToRestart() {
    QFETCH(QString, kind);
    QFETCH(bool, captioned);
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;  // nothing open, as at start
    QWidget host;
    quorvel::VolumeRecord volume;
    quorvel::setKindNamed(volume, kind.toStdString());
    volume.sizeText = "16";
    wizardImage.choose(volume);
    auto* screen = new VolumeScanDlg(wizardImage, quorvel::RecoveryMode::Standard, &host);
    const QString text = QString::fromStdString(wizard::missingSourceMessage(volume.fileSystem).text);
    QCOMPARE(captioned ? desktop->messages : desktop->plainMessages, QStringList{text});
    QVERIFY(!screen->jobRunning());
    QVERIFY(part<QPushButton>(screen, "backButton")->isEnabled());
  }

  void backAfterTheScanReturnsToTheOpener() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    QWidget host;
    QPointer<VolumeScanDlg> screen =
        new VolumeScanDlg(openVolumeImage(wizardImage, mainImage()), quorvel::RecoveryMode::Standard, &host);
    screen->show();
    QVERIFY(jobEnds(screen));
    QVERIFY(wizardImage.session());
    press(screen, "backButton");
    settle();
    QVERIFY(host.isVisible());
    QVERIFY(screen.isNull());
    // The screen's catalogue went with it.
    QVERIFY(!wizardImage.session());
  }

  void theSearchHintIsShown() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    QWidget host;
    openVolumeImage(wizardImage, mainImage(), "Basic data partition");
    auto* screen = new VolumeScanDlg(wizardImage, quorvel::RecoveryMode::Standard, &host);
    QCOMPARE(part<QLabel>(screen, "searchHint")->text(), QString("* Use \"|\" to find multiple file type "));
  }
};

QTEST_MAIN(ScanScreenTest)
#include "ScanScreenTest.moc"
