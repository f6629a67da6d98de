// The source selection and volume information screens, and the two roads
// from a chosen image to the recovery mode screen, on the fixture images.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

#include "DriveParsingModes.h"
#include "ImageOptionDialog.h"
#include "RecoveryModeScreen.h"
#include "PopulateDriveDlg.h"
#include "ScreenTestSupport.h"
#include "VolumeOperations.h"

using namespace screentest;

namespace {

// Reads a QLabel child by its object name; the result of part is used at once, so every name
// passed here must exist on the screen.
QString text(QWidget* screen, const char* label) { return part<QLabel>(screen, label)->text(); }

// Picks an image through "..." and presses Next.
void chooseImage(ImageOptionDialog& source, RecordingDesktop& desktop, const QString& path, bool diskImage) {
  // The mode is clicked first, so Next sees the intended choice: true picks diskImageRadio, false
  // picks volumeImageRadio.
  part<QRadioButton>(&source, diskImage ? "diskImageRadio" : "volumeImageRadio")->click();
  // The queued name is what the recording desktop hands to the next file dialog, so it must be
  // pushed before Browse is pressed.
  desktop.fileNames.push_back(path);
  press(&source, "browseButton");
  // Next then opens the following screen as a child of source: drive parsing mode for a disk
  // image, volume information for a volume image, as the road tests below check.
  press(&source, "nextButton");
}

}  // namespace

// Each slot builds its own TestDesktop, OpenImage and ImageOptionDialog, so no screen or image
// carries over from one test to the next.
class SourceScreensTest : public QObject {
  Q_OBJECT

 private slots:
  // These are the defaults before any click. The label text keeps its trailing space exactly, and
  // the read-only path box means a path can only arrive through Browse.
  void opensWithDiskImageChosen() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog source(wizardImage);
    QVERIFY(part<QRadioButton>(&source, "diskImageRadio")->isChecked());
    QVERIFY(!part<QRadioButton>(&source, "volumeImageRadio")->isChecked());
    QCOMPARE(part<QRadioButton>(&source, "diskImageRadio")->text(), QString("HDD IMAGE "));
    QVERIFY(part<QLineEdit>(&source, "pathEdit")->isReadOnly());
  }

  // Next with no path shows a message and opens no screen. A path cleared by a cancelled Browse
  // counts as no path too, so the message appears twice.
  void nextWithoutAPathAsksForOne() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog source(wizardImage);
    source.show();
    press(&source, "nextButton");
    QCOMPARE(desktop->messages, QStringList{"Please browse File Path"});

    // A cancelled dialog after a chosen path empties it again.
    desktop->fileNames = {fixture("mbr-primary.img")};
    // This Browse takes the one queued name.
    press(&source, "browseButton");
    QCOMPARE(source.imagePath(), fixture("mbr-primary.img"));
    // The queue is now empty, so this Browse acts as cancelled, and imagePath becomes empty
    // instead of keeping the earlier fixture.
    press(&source, "browseButton");
    QCOMPARE(source.imagePath(), QString());
    press(&source, "nextButton");
    QCOMPARE(desktop->messages, (QStringList{"Please browse File Path", "Please browse File Path"}));
    // shownChild finds no visible WizardScreen under source, so neither Next press moved on.
    QVERIFY(!shownChild<WizardScreen>(&source));
  }

  // All files stay choosable (raw images carry any name); the image
  // formats the source reads are offered by their extensions.
  void browseOffersTheImageFormats() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog source(wizardImage);
    press(&source, "browseButton");
    // One filter string is recorded per Browse. Qt separates filter entries with ;;, so entry 0 is
    // All files and entry 1 holds the image formats.
    QCOMPARE(desktop->openFilters.size(), 1);
    const QStringList filters = desktop->openFilters.front().split(";;");
    QCOMPARE(filters.front(), QString("All files (*)"));
    // Each pattern must be followed by a space or the closing parenthesis. That way *.vhd is not
    // satisfied just because *.vhdx is present.
    for (const char* pattern : {"*.E01", "*.001", "*.000", "*.vhd", "*.vhdx", "*.vmdk", "*.qcow2", "*.dmg"})
      QVERIFY2(filters[1].contains(QString(pattern) + ' ') || filters[1].contains(QString(pattern) + ')'), pattern);
  }

  // Source → parsing mode → volume list → recovery mode for a disk image.
  void diskImageRoad_data() {
    // kinds and starts run parallel, indexed by table row: row r must show kinds[r] in column 1
    // and starts[r] in column 3.
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("gpt");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QStringList>("starts");
    QTest::newRow("MBR") << "mbr-primary.img" << false << QStringList{"NTFS", "FAT32"}
                         << QStringList{"2048", "34816"};
    QTest::newRow("EBR chain") << "mbr-extended.img" << false << QStringList{"FAT12", "FAT16", "extX", "NTFS"}
                               << QStringList{"2048", "12288", "47104", "65536"};
    // The QCOW2, two-segment E01 and split raw rows expect the same kinds and starts as
    // mbr-primary.img; only the container format differs.
    QTest::newRow("MBR as QCOW2") << "image-formats/mbr-primary.qcow2" << false << QStringList{"NTFS", "FAT32"}
                                  << QStringList{"2048", "34816"};
    QTest::newRow("MBR as E01 in two segments")
        << "image-formats/mbr-primary-two.E01" << false << QStringList{"NTFS", "FAT32"} << QStringList{"2048", "34816"};
    QTest::newRow("MBR as split raw") << "image-formats/mbr-primary-split.001" << false << QStringList{"NTFS", "FAT32"}
                                      << QStringList{"2048", "34816"};
    // This is the only row with gpt set, which makes the road press gptCheck before Next.
    QTest::newRow("GPT") << "gpt.img" << true << QStringList{"NTFS", "FAT32", "FAT64", "extX", "HFS+"}
                         << QStringList{"2048", "36864", "118784", "135168", "167936"};
  }
  void diskImageRoad() {
    QFETCH(QString, image);
    QFETCH(bool, gpt);
    QFETCH(QStringList, kinds);
    QFETCH(QStringList, starts);
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog source(wizardImage);
    source.show();
    chooseImage(source, *desktop, fixture(image.toUtf8()), true);
    // The disk radio leaves wizardState in disk image mode once Next has been pressed.
    QVERIFY(wizardState().diskImageMode);

    // Opening the next screen hides the source without destroying it; Back later shows that same
    // source again.
    auto* modes = shownChild<DriveParsingModes>(&source);
    QVERIFY(modes);
    QVERIFY(!source.isVisible());
    QCOMPARE(modes->opener(), WizardScreen::Opener::SourceSelection);
    QCOMPARE(text(modes, "selectedDrive"), fixture(image.toUtf8()));
    // The GPT image is the one case that turns on gptCheck; the other rows list in the default
    // mode.
    if (gpt) press(modes, "gptCheck");
    press(modes, "nextButton");

    auto* list = shownChild<PopulateDriveDlg>(modes);
    QVERIFY(list);
    QVERIFY(!modes->isVisible());
    QCOMPARE(desktop->messages, QStringList());
    auto* table = part<QTableWidget>(list, "volumeTable");
    QStringList headers;
    // Headers are read in column order, which also fixes the column positions that indexes 1 and 3
    // rely on below.
    for (int column = 0; column < table->columnCount(); ++column) headers << table->horizontalHeaderItem(column)->text();
    QCOMPARE(headers, (QStringList{"VOLUME", "FILE_SYSTEM", "VOLUME_SIZE", "START_SECTOR"}));
    QCOMPARE(table->rowCount(), kinds.size());
    for (int row = 0; row < table->rowCount(); ++row) {
      // Column 0 is the row number as text: 0, 1, 2 and so on, in listing order.
      QCOMPARE(table->item(row, 0)->text(), QString::number(row));
      QCOMPARE(table->item(row, 1)->text(), kinds[row]);
      QCOMPARE(table->item(row, 3)->text(), starts[row]);
    }
    // The listing is kept on the image the screens share.
    QVERIFY(wizardImage.isOpen());
    // The listing is checked twice, through the table texts and through the startSector fields
    // kept on the shared image. A screen that showed one start but stored another would fail here.
    QCOMPARE(wizardImage.volumes().size(), std::size_t(kinds.size()));
    for (int row = 0; row < table->rowCount(); ++row)
      QCOMPARE(QString::number(wizardImage.volumes()[std::size_t(row)].startSector), starts[row]);
    // After a standard listing the scan widgets and the add-custom button stay hidden, while the
    // custom check is already enabled.
    QCOMPARE(text(list, "statusLine"), QString("Select volume and click next button..."));
    QVERIFY(part<QWidget>(list, "progressBar")->isHidden());
    QVERIFY(part<QWidget>(list, "stopButton")->isHidden());
    QVERIFY(part<QWidget>(list, "addCustomButton")->isHidden());
    QVERIFY(part<QWidget>(list, "customCheck")->isEnabled());

    // Picking the last row uses the highest index; for GPT that is row 4, HFS+ at 167936.
    const int last = table->rowCount() - 1;
    table->selectRow(last);
    press(list, "nextButton");
    auto* mode = shownChild<RecoveryModeScreen>(list);
    QVERIFY(mode);
    QCOMPARE(mode->opener(), WizardScreen::Opener::VolumeList);
    QCOMPARE(QString::fromStdString(mode->volume().kind), kinds[last]);
    QCOMPARE(QString::number(mode->volume().startSector), starts[last]);
    // The shared image's chosen() must equal the screen's volume. The label is the row number, "4"
    // for the GPT case.
    QVERIFY(wizardImage.chosen() == mode->volume());
    QCOMPARE(QString::fromStdString(mode->volume().label), QString::number(last));
  }

  // Source → volume information → recovery mode for a volume image.
  void volumeImageRoad_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("size");
    // Size texts keep three spaces before MB. exFAT shows as FAT64, and ext2 and ext4 both show as
    // extX.
    QTest::newRow("NTFS") << "vol-ntfs.img" << "NTFS" << "15   MB";
    QTest::newRow("FAT12") << "vol-fat12.img" << "FAT12" << "2   MB";
    QTest::newRow("FAT16") << "vol-fat16.img" << "FAT16" << "16   MB";
    QTest::newRow("FAT32") << "vol-fat32.img" << "FAT32" << "40   MB";
    QTest::newRow("exFAT") << "vol-exfat.img" << "FAT64" << "8   MB";
    QTest::newRow("ext2") << "vol-ext2.img" << "extX" << "8   MB";
    QTest::newRow("ext4") << "vol-ext4.img" << "extX" << "16   MB";
    QTest::newRow("HFS+") << "vol-hfsplus.img" << "HFS+" << "2   MB";
  }
  void volumeImageRoad() {
    QFETCH(QString, image);
    QFETCH(QString, kind);
    QFETCH(QString, size);
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog source(wizardImage);
    source.show();
    chooseImage(source, *desktop, fixture(image.toUtf8()), false);
    QVERIFY(!wizardState().diskImageMode);
    // On this road the image is already open once Next on the source screen has been pressed,
    // before any further screen is used.
    QVERIFY(wizardImage.isOpen());

    auto* information = shownChild<VolumeOperations>(&source);
    QVERIFY(information);
    QCOMPARE(information->opener(), WizardScreen::Opener::SourceSelection);
    QCOMPARE(text(information, "selectedValue"), fixture(image.toUtf8()));
    // nameValue reads Unknown for every fixture, so it is not a data column.
    QCOMPARE(text(information, "nameValue"), QString("Unknown"));
    QCOMPARE(text(information, "kindValue"), kind);
    QCOMPARE(text(information, "sizeValue"), size);

    press(information, "nextButton");
    auto* mode = shownChild<RecoveryModeScreen>(information);
    QVERIFY(mode);
    QCOMPARE(mode->opener(), WizardScreen::Opener::VolumeInformation);
    // The recovery screen gets the same record the information screen holds: start sector 0 and
    // volume name Unknown.
    QCOMPARE(mode->volume(), information->volume());
    QVERIFY(wizardImage.chosen() == information->volume());
    QCOMPARE(mode->volume().volumeName, std::string("Unknown"));
    QCOMPARE(mode->volume().startSector, std::int64_t{0});
    QVERIFY(desktop->messages.isEmpty());
  }

  // An unrecognised first sector shows empty texts and still goes on; the
  // volume of an image probed before must not stand in for it.
  void unrecognisedVolumeImageShowsNoKind() {
    TestDesktop desktop;
    quorvel::test::TempImage zeros;
    // 1 << 20 makes the file 1048576 bytes; the test relies on the grown file holding no
    // recognisable first sector.
    zeros.resize(1 << 20);
    quorvel::OpenImage wizardImage;
    ImageOptionDialog source(wizardImage);
    source.show();
    // An NTFS image is probed first, so a reused earlier result would show up as NTFS on the
    // second screen.
    chooseImage(source, *desktop, fixture("vol-ntfs.img"), false);
    auto* first = shownChild<VolumeOperations>(&source);
    QCOMPARE(text(first, "kindValue"), QString("NTFS"));
    press(first, "backButton");
    // settle lets the first screen's deletion run, so shownChild below can only find the new
    // screen.
    settle();

    chooseImage(source, *desktop, QString::fromStdString(zeros.path()), false);
    auto* information = shownChild<VolumeOperations>(&source);
    QVERIFY(information);
    QCOMPARE(text(information, "nameValue"), QString("Unknown"));
    // Kind and size are empty strings; only the name keeps its Unknown text.
    QCOMPARE(text(information, "kindValue"), QString());
    QCOMPARE(text(information, "sizeValue"), QString());
    // Next still opens the recovery mode screen without a message. In the volume list, by
    // contrast, an Unknown row is refused.
    press(information, "nextButton");
    QVERIFY(shownChild<RecoveryModeScreen>(information));
    QVERIFY(desktop->messages.isEmpty());
  }

  void volumeImageThatCannotBeOpened() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog source(wizardImage);
    source.show();
    chooseImage(source, *desktop, "/nonexistent/volume.img", false);
    // An open failure shows one message, yet the volume information screen still opens, with an
    // empty kind and the image left closed.
    QCOMPARE(desktop->messages, QStringList{"invalid handle ..."});
    QVERIFY(!wizardImage.isOpen());
    auto* information = shownChild<VolumeOperations>(&source);
    QVERIFY(information);
    QCOMPARE(text(information, "kindValue"), QString());
  }

  // Back destroys the screen; Next opens a fresh one each time.
  void backAndNextMakeFreshScreens() {
    TestDesktop desktop;
    quorvel::OpenImage wizardImage;
    ImageOptionDialog source(wizardImage);
    source.show();
    chooseImage(source, *desktop, fixture("mbr-primary.img"), true);
    // The QPointer turns null once the screen is deleted. That is how the test tells that Back
    // destroyed the screen and did not merely hide it.
    QPointer<DriveParsingModes> first = shownChild<DriveParsingModes>(&source);
    QVERIFY(first);
    press(first, "backButton");
    QVERIFY(source.isVisible());
    settle();
    QVERIFY(first.isNull());

    press(&source, "nextButton");
    QPointer<DriveParsingModes> second = shownChild<DriveParsingModes>(&source);
    QVERIFY(second);
    // Only one DriveParsingModes child remains after the second Next, so the first one was removed
    // from source's children.
    QCOMPARE(source.findChildren<DriveParsingModes*>().size(), 1);

    press(second, "nextButton");
    QPointer<PopulateDriveDlg> list = shownChild<PopulateDriveDlg>(second);
    QVERIFY(list);
    auto* table = part<QTableWidget>(list, "volumeTable");
    table->selectRow(0);
    press(list, "nextButton");
    QPointer<RecoveryModeScreen> ntfsMode = shownChild<RecoveryModeScreen>(list);
    // On mbr-primary.img, row 0 is NTFS at 2048 and row 1 is FAT32 at 34816.
    QCOMPARE(ntfsMode->volume().kind, std::string("NTFS"));

    // Back, another volume, Next: a new screen with the volume then selected.
    press(ntfsMode, "backButton");
    QVERIFY(list->isVisible());
    settle();
    QVERIFY(ntfsMode.isNull());
    // table was taken before the recovery screen opened. The list screen survived Back from
    // recovery, so the pointer still names its live table.
    table->selectRow(1);
    press(list, "nextButton");
    auto* fatMode = shownChild<RecoveryModeScreen>(list);
    QVERIFY(fatMode);
    QCOMPARE(fatMode->volume().kind, std::string("FAT32"));
    QCOMPARE(fatMode->volume().startSector, std::int64_t{34816});

    // Back to the parsing mode: the list goes, and Next lists again.
    press(fatMode, "backButton");
    settle();
    // Back from the list destroys the list itself; each Back deletes only the screen it is pressed
    // on.
    press(list, "backButton");
    settle();
    QVERIFY(list.isNull());
    QVERIFY(second->isVisible());
    press(second, "nextButton");
    auto* again = shownChild<PopulateDriveDlg>(second);
    QVERIFY(again);
    // A fresh list of the same image shows both volumes again.
    QCOMPARE(part<QTableWidget>(again, "volumeTable")->rowCount(), 2);
  }
};

QTEST_MAIN(SourceScreensTest)
#include "SourceScreensTest.moc"
