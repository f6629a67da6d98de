// The volume list screen on the fixture disk images: the standard listing,
// the advanced scan on its worker thread with Stop, the custom setting,
// the filter and the screen's messages.
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>
#include <fstream>

#include "ImageOptionDialog.h"
#include "RecoveryModeScreen.h"
#include "PopulateDriveDlg.h"
#include "ScreenTestSupport.h"
#include "SectorEdit.h"

using namespace screentest;

namespace {

// Only path and mode are set; every other field keeps the default of VolumeListRequest.
wizard::VolumeListRequest requestFor(const QString& image, wizard::ListingMode mode) {
  wizard::VolumeListRequest request;
  request.imagePath = image.toStdString();
  request.mode = mode;
  return request;
}

// diskImageMode is set to true before the screen is made, because with it false the list reports
// lost information and lists nothing, as listingWithoutASourceSaysTheInformationIsLost shows. root
// owns the list and opens it over itself.
PopulateDriveDlg* openList(ImageOptionDialog& root, const wizard::VolumeListRequest& request) {
  wizardState().diskImageMode = true;
  auto* list = new PopulateDriveDlg(root.image(), request, &root);
  root.openNext(list);
  return list;
}

QTableWidget* table(QWidget* list) { return part<QTableWidget>(list, "volumeTable"); }

// Collects one column's texts from top to bottom; the item of every row is dereferenced, so each
// must exist.
QStringList column(QWidget* list, int column) {
  QStringList texts;
  for (int row = 0; row < table(list)->rowCount(); ++row) texts << table(list)->item(row, column)->text();
  return texts;
}

QString text(QWidget* screen, const char* label) { return part<QLabel>(screen, label)->text(); }
bool enabled(QWidget* screen, const char* name) { return part<QWidget>(screen, name)->isEnabled(); }

// A real mouse click at the centre of the row's first cell on the viewport, unlike the selectRow
// calls used elsewhere.
void clickRow(QWidget* list, int row) {
  QTableWidget* view = table(list);
  const QRect cell = view->visualItemRect(view->item(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

// Waits up to 120000 ms only while no finish has been recorded, then requires exactly one. A
// second emission of listingFinished would fail the count.
void waitForListing(PopulateDriveDlg* list, QSignalSpy& finished) {
  if (finished.isEmpty()) QVERIFY(finished.wait(120000));
  QCOMPARE(finished.size(), 1);
  QCOMPARE(text(list, "statusLine"), QString("Select volume and click next button..."));
}

// A disk image with the MBR of mbr-primary.img, its first entry's type byte
// set to one no file system has.
std::unique_ptr<quorvel::test::TempImage> imageWithUnknownEntry() {
  // Only the first 512 bytes of the fixture are read, the sector that holds the MBR.
  std::ifstream in(fixture("mbr-primary.img").toStdString(), std::ios::binary);
  std::vector<std::uint8_t> mbr(512);
  in.read(reinterpret_cast<char*>(mbr.data()), 512);
  // The MBR partition table starts at 0x1BE and byte 4 of an entry is its type, so this changes
  // only the first entry's type. The second entry still lists as FAT32.
  mbr[0x1BE + 4] = 0x27;
  auto image = std::make_unique<quorvel::test::TempImage>(mbr);
  // 60 << 20 grows the file to 62914560 bytes; only its first sector carries data taken from the
  // fixture.
  image->resize(60 << 20);
  return image;
}

// These are the gpt.img volumes in reverse. The advanced scan puts each find at row 0, so the last
// find, HFS+ at 167936, ends on top and the first, NTFS at 2048, at the bottom.
const QStringList kZeroedGptKinds = {"HFS+", "extX", "FAT64", "FAT32", "NTFS"};
const QStringList kZeroedGptStarts = {"167936", "135168", "118784", "36864", "2048"};

}  // namespace

class VolumeListTest : public QObject {
  Q_OBJECT

 private slots:
  void advancedScanShowsEachFindAtTheTop() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog root(wizardImage);
    auto* list = openList(root, requestFor(fixture("gpt-zeroed.img"), wizard::ListingMode::Advanced));
    QSignalSpy finished(list, &PopulateDriveDlg::listingFinished);
    // While the scan runs the chain cannot be walked and the list not changed.
    if (finished.isEmpty()) {
      QVERIFY(!enabled(list, "backButton"));
      QVERIFY(!enabled(list, "nextButton"));
      QVERIFY(!enabled(list, "addCustomButton"));
      QVERIFY(!enabled(list, "filterButton"));
      QVERIFY(part<QWidget>(list, "stopButton")->isVisible());
    }
    waitForListing(list, finished);

    QCOMPARE(column(list, 1), kZeroedGptKinds);
    QCOMPARE(column(list, 3), kZeroedGptStarts);
    // Column 0 holds the order of finding, so with each find added on top the numbers run from 4
    // down to 0.
    QCOMPARE(column(list, 0), (QStringList{"4", "3", "2", "1", "0"}));
    // An advanced scan ends with this one message; the standard listing tests expect none.
    QCOMPARE(desktop->messages, QStringList{"populated partitions...."});
    for (const char* name : {"backButton", "nextButton", "addCustomButton", "filterButton", "customCheck"})
      QVERIFY2(enabled(list, name), name);
    QVERIFY(part<QWidget>(list, "progressBar")->isHidden());
    QVERIFY(part<QWidget>(list, "stopButton")->isHidden());
  }

  void stopEndsTheScanAfterTheFirstFind() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog root(wizardImage);
    auto* list = openList(root, requestFor(fixture("gpt-zeroed.img"), wizard::ListingMode::Advanced));
    QSignalSpy finished(list, &PopulateDriveDlg::listingFinished);
    bool backEnabledByStop = false;
    // The worker waits while its find is shown, so Stop lands before it goes on.
    connect(table(list)->model(), &QAbstractItemModel::rowsInserted, list, [&] {
      if (backEnabledByStop) return;
      press(list, "stopButton");
      backEnabledByStop = enabled(list, "backButton");
    });
    waitForListing(list, finished);
    QVERIFY(backEnabledByStop);
    // Only the first find, NTFS at 2048, reaches the table, so Stop took effect before the second
    // find.
    QCOMPARE(column(list, 1), QStringList{"NTFS"});
    QCOMPARE(column(list, 3), QStringList{"2048"});
    QCOMPARE(desktop->messages, QStringList{"populated partitions...."});
    QVERIFY(enabled(list, "nextButton"));
  }

  void backAfterStopLeavesWhileTheScanWindsDown() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog root(wizardImage);
    QPointer<PopulateDriveDlg> list =
        openList(root, requestFor(fixture("gpt-zeroed.img"), wizard::ListingMode::Advanced));
    bool left = false;
    // Stop and Back are pressed from inside the first rowsInserted handler, while the scan has not
    // finished; left keeps the handler from acting twice.
    connect(table(list)->model(), &QAbstractItemModel::rowsInserted, list, [&] {
      if (left) return;
      press(list, "stopButton");
      press(list, "backButton");
      left = true;
    });
    // QTRY_VERIFY_WITH_TIMEOUT keeps the event loop running for up to 120000 ms, so the worker's
    // first row can arrive.
    QTRY_VERIFY_WITH_TIMEOUT(left, 120000);
    settle();
    // After settle the null QPointer shows that Back destroyed the list. No message was shown, not
    // even the end-of-scan one.
    QVERIFY(list.isNull());
    QVERIFY(root.isVisible());
    QVERIFY(desktop->messages.isEmpty());
  }

  void customVolumeGoesOnWithItsRangeAndKind() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog root(wizardImage);
    auto* list = openList(root, requestFor(fixture("gpt-zeroed.img"), wizard::ListingMode::Advanced));
    QSignalSpy finished(list, &PopulateDriveDlg::listingFinished);
    waitForListing(list, finished);
    // The image keeps what the scan found; a custom row is not a find.
    const std::size_t found = std::size_t(table(list)->rowCount());
    QCOMPARE(wizardImage.volumes().size(), found);

    // Add custom puts a row on top numbered 5, one past the last find, and selects it with the
    // custom box checked. The image's own list stays at 5.
    press(list, "addCustomButton");
    QCOMPARE(table(list)->rowCount(), 6);
    QCOMPARE(wizardImage.volumes().size(), found);
    QCOMPARE(column(list, 1).first(), QString("CUSTOM "));
    QCOMPARE(column(list, 0).first(), QString("5"));
    QCOMPARE(table(list)->currentRow(), 0);
    QCOMPARE(text(list, "selectedValue"), QString("0"));
    auto* check = part<QAbstractButton>(list, "customCheck");
    QVERIFY(check->isChecked() && check->isEnabled());
    auto* start = part<SectorEdit>(list, "startEdit");
    auto* end = part<SectorEdit>(list, "endEdit");
    QVERIFY(start->isEnabled() && end->isEnabled() && enabled(list, "treatAsCombo"));
    QCOMPARE(start->sectorText(), QString("0"));
    QCOMPARE(end->sectorText(), QString("0"));

    // Start 2048 and end 4095 cover 4095 − 2048 + 1 = 2048 sectors; at 512 bytes each that is
    // 1048576 bytes, which gives the size text "1".
    start->setSectorText("2048");
    end->setSectorText("4095");
    auto* treatAs = part<QComboBox>(list, "treatAsCombo");
    QStringList entries;
    for (int i = 0; i < treatAs->count(); ++i) entries << treatAs->itemText(i);
    // The combo holds upper-case names plus RAW; EXTX chosen here comes out as kind extX on the
    // volume.
    QCOMPARE(entries, (QStringList{"EXTX", "FAT16", "FAT32", "FAT64", "HFS+", "NTFS", "RAW"}));
    treatAs->setCurrentText("EXTX");
    press(list, "nextButton");
    QPointer<RecoveryModeScreen> custom = shownChild<RecoveryModeScreen>(list);
    QVERIFY(custom);
    QCOMPARE(custom->volume().kind, std::string("extX"));
    QCOMPARE(custom->volume().startSector, std::int64_t{2048});
    QCOMPARE(custom->volume().sizeText, std::string("1"));
    QVERIFY(wizardImage.chosen() == custom->volume());

    // Without the custom box the row's own texts come back, "MB" dropped.
    press(custom, "backButton");
    settle();
    // Unchecking custom disables the edits. Row 5 is now the NTFS find, pushed down one place by
    // the custom row.
    check->click();
    QVERIFY(!start->isEnabled());
    table(list)->selectRow(5);
    press(list, "nextButton");
    auto* restored = shownChild<RecoveryModeScreen>(list);
    QVERIFY(restored);
    QCOMPARE(restored->volume().kind, std::string("NTFS"));
    // 15 comes from the row's "15   MB". The label 0 is the find's number, not the row index 5.
    QCOMPARE(restored->volume().sizeText, std::string("15"));
    QCOMPARE(restored->volume().startSector, std::int64_t{2048});
    QCOMPARE(restored->volume().label, std::string("0"));
  }

  void selectingAndClickingARowFillTheCustomSetting() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog root(wizardImage);
    auto* list = openList(root, requestFor(fixture("mbr-extended.img"), wizard::ListingMode::Standard));
    QVERIFY(QTest::qWaitForWindowExposed(list));
    auto* start = part<SectorEdit>(list, "startEdit");
    auto* end = part<SectorEdit>(list, "endEdit");
    auto* treatAs = part<QComboBox>(list, "treatAsCombo");
    // No treatAs entry is chosen until a row is clicked.
    QCOMPARE(treatAs->currentIndex(), -1);

    clickRow(list, 1);  // FAT16, "16   MB" at 12288
    QCOMPARE(text(list, "selectedValue"), QString("1"));
    QCOMPARE(start->sectorText(), QString("12288"));
    // The end is the start plus the size in sectors minus one: 16 MB is 32768 sectors of 512
    // bytes, and 12288 + 32768 − 1 = 45055.
    QCOMPARE(end->sectorText(), QString("45055"));
    QCOMPARE(treatAs->currentText(), QString("FAT16"));
    clickRow(list, 2);  // extX
    QCOMPARE(treatAs->currentText(), QString("EXTX"));
    clickRow(list, 0);  // FAT12 has no entry: the choice stays
    QCOMPARE(treatAs->currentText(), QString("EXTX"));
    // The start still follows the clicked row even though the kind choice stayed.
    QCOMPARE(start->sectorText(), QString("2048"));

    part<QAbstractButton>(list, "customCheck")->click();
    QVERIFY(start->isEnabled());
    start->setFocus();
    // Up and Down step by one sector, from 2048 to 2049 and then down past it to 2047. At 0, Down
    // leaves 0.
    QTest::keyClick(start, Qt::Key_Up);
    QCOMPARE(start->sectorText(), QString("2049"));
    QTest::keyClick(start, Qt::Key_Down);
    QTest::keyClick(start, Qt::Key_Down);
    QCOMPARE(start->sectorText(), QString("2047"));
    start->setSectorText("0");
    QTest::keyClick(start, Qt::Key_Down);
    QCOMPARE(start->sectorText(), QString("0"));

    // Typed numbers stay as typed, through Enter and leaving the edit.
    start->setSectorText("");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The trailing x is typed as
    // well, yet only the digits remain after Enter and after focus moves, and no message appears.
    QTest::keyClicks(start, "9007199254740993x");
    QTest::keyClick(start, Qt::Key_Return);
    end->setFocus();
    QCOMPARE(start->sectorText(), QString("9007199254740993"));
    QCOMPARE(desktop->messages, QStringList());
  }

  void filterOnVolumesThatAreNotAdjacentEmptiesTheList() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog root(wizardImage);
    auto* list = openList(root, requestFor(fixture("mbr-primary.img"), wizard::ListingMode::Standard));
    QCOMPARE(table(list)->rowCount(), 2);
    // On mbr-primary.img the filter leaves no rows, so Next has nothing selected and shows the
    // selection message.
    press(list, "filterButton");
    QCOMPARE(table(list)->rowCount(), 0);
    press(list, "nextButton");
    QCOMPARE(desktop->messages, QStringList{"please select a valid volume."});
  }

  void nextWithoutASelectionAsksForOne() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog root(wizardImage);
    auto* list = openList(root, requestFor(fixture("mbr-primary.img"), wizard::ListingMode::Standard));
    // No row is selected after a standard listing, so Next only shows the message.
    press(list, "nextButton");
    QCOMPARE(desktop->messages, QStringList{"please select a valid volume."});
    QVERIFY(!shownChild<RecoveryModeScreen>(list));
  }

  void unknownVolumeIsNotParsed() {
    TestDesktop desktop;
    const auto image = imageWithUnknownEntry();
    quorvel::OpenImage wizardImage;
    ImageOptionDialog root(wizardImage);
    auto* list =
        openList(root, requestFor(QString::fromStdString(image->path()), wizard::ListingMode::Standard));
    // The changed entry lists as Unknown, while the untouched second entry still reads FAT32.
    QCOMPARE(column(list, 1), (QStringList{"Unknown", "FAT32"}));
    table(list)->selectRow(0);
    // Next on the Unknown row shows a message and stays on the list.
    press(list, "nextButton");
    QCOMPARE(desktop->messages, QStringList{"can not parse unknown volume"});
    QVERIFY(!shownChild<RecoveryModeScreen>(list));
    QVERIFY(list->isVisible());
  }

  void imageThatCannotBeOpened_data() {
    // The mode passes through the data table as int and is turned back with
    // wizard::ListingMode(mode).
    QTest::addColumn<int>("mode");
    QTest::newRow("standard") << int(wizard::ListingMode::Standard);
    QTest::newRow("advanced") << int(wizard::ListingMode::Advanced);
  }
  void imageThatCannotBeOpened() {
    QFETCH(int, mode);
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog root(wizardImage);
    auto* list = openList(root, requestFor("/nonexistent/disk.img", wizard::ListingMode(mode)));
    // Both modes show these two messages in this order for a missing file, and the Stop button
    // stays hidden.
    QCOMPARE(desktop->messages, (QStringList{"invalid handle ...", "file not opened.."}));
    QVERIFY(!wizardImage.isOpen());
    QCOMPARE(table(list)->rowCount(), 0);
    // Back and Next stay usable, while customCheck stays disabled with nothing listed.
    QVERIFY(enabled(list, "nextButton"));
    QVERIFY(enabled(list, "backButton"));
    QVERIFY(!enabled(list, "customCheck"));
    QVERIFY(part<QWidget>(list, "stopButton")->isHidden());
    press(list, "nextButton");
    QCOMPARE(desktop->messages.last(), QString("please select a valid volume."));
  }

  void listingWithoutASourceSaysTheInformationIsLost() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog root(wizardImage);
    // Unlike openList, this sets diskImageMode to false, and the screen then reports lost
    // information instead of listing.
    wizardState().diskImageMode = false;
    auto* list = new PopulateDriveDlg(root.image(), requestFor(fixture("mbr-primary.img"), wizard::ListingMode::Standard),
                                      &root);
    // Said over the screen once it stands where it will, not while it is being made.
    QCOMPARE(desktop->messages, QStringList());
    root.openNext(list);
    QCOMPARE(desktop->messages, QStringList{"information lost ..go back and parse again"});
    // Nothing is listed in this state, even though the fixture itself is readable.
    QCOMPARE(table(list)->rowCount(), 0);
  }

  // Files that hold nothing to recover from say what they are in the
  // window itself, not in a box of their own.
  void filesThatAreNoImageSayWhatTheyAre_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("says");
    QTest::newRow("empty") << QByteArray() << "This file is empty";
    QTest::newRow("shorter than a sector") << QByteArray("hello\n") << "not a disk or volume image";
    QByteArray text;
    // The numbered lines add up to 9·2 + 90·3 + 900·4 + 1001·5 = 8893 bytes, about 17 sectors, so
    // length alone does not decide the result.
    for (int line = 1; line <= 2000; ++line) text += QByteArray::number(line) + '\n';
    QTest::newRow("text") << text << "not a disk or volume image";
    // 1 << 20 zero bytes: long enough to be an image, yet with nothing in it.
    QTest::newRow("zeros") << QByteArray(1 << 20, '\0') << "not a disk or volume image";
  }
  void filesThatAreNoImageSayWhatTheyAre() {
    QFETCH(QByteArray, content);
    QFETCH(QString, says);
    TestDesktop desktop;
    quorvel::test::TempImage file;
    {
      // trunc empties the file first, which the empty row relies on. The block closes the stream
      // before the screen reads the file.
      std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
      out.write(content.constData(), content.size());
    }
    quorvel::OpenImage wizardImage;
    ImageOptionDialog root(wizardImage);
    QPointer<PopulateDriveDlg> list = openList(root, requestFor(QString::fromStdString(file.path()), wizard::ListingMode::Standard));
    // The note shows in the window itself and no message box is raised; the status line reads as
    // after a normal listing.
    QCOMPARE(desktop->messages, QStringList());
    QVERIFY(part<QLabel>(list, "imageNote")->isVisible());
    QVERIFY2(text(list, "imageNote").contains(says), qPrintable(text(list, "imageNote")));
    QCOMPARE(text(list, "statusLine"), QString("Select volume and click next button..."));
  }

  // A volume image given as a disk image is listed as volume 0, as the
  // command line lists it, and Next goes on with it.
  void aVolumeImageIsVolumeZero() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog root(wizardImage);
    // A volume image lists as a single row, number 0 at start 0, with the image note hidden.
    auto* list = openList(root, requestFor(fixture("vol-ntfs.img"), wizard::ListingMode::Standard));
    QCOMPARE(column(list, 0), QStringList{"0"});
    QCOMPARE(column(list, 1), QStringList{"NTFS"});
    QCOMPARE(column(list, 3), QStringList{"0"});
    QVERIFY(!part<QLabel>(list, "imageNote")->isVisible());
    QCOMPARE(desktop->messages, QStringList());
    clickRow(list, 0);
    press(list, "nextButton");
    QCOMPARE(desktop->messages, QStringList());
    // Any shown WizardScreen child is accepted; the test checks only that Next moved on.
    QVERIFY(shownChild<WizardScreen>(list));
  }
};

QTEST_MAIN(VolumeListTest)
#include "VolumeListTest.moc"
