/*
 * Runs the volume list screen along one of two paths chosen by the request's mode. The standard
 * listing reads the partition tables synchronously inside the constructor. The advanced scan runs
 * scanForVolumes on a JobRunner worker and hands each found volume to the interface thread through
 * the bridge. Both paths fill rows_, which holds the rows the table shows, and both end in
 * finishListing. Table row indexes are used as rows_ indexes throughout, so every change to rows_
 * is mirrored by showRows or insertTableRow. Next passes the selected row and the custom settings
 * to rows_.next, whose answer picks the following screen.
 */
#include "PopulateDriveDlg.h"

#include <QHeaderView>
#include <algorithm>

#include "DesktopServices.h"
#include "GuiJobBridge.h"
#include "RecoveryModeScreen.h"
#include "WizardState.h"
#include "session/OpenImage.h"
#include "ui_PopulateDriveDlg.h"
#include "volumes/ImageVolumes.h"
#include "volumes/VolumeList.h"
#if __has_include("RawRecoveryDialog.h")
#include "RawRecoveryDialog.h"
// Raw recovery is built in only when its header is present; without it, next answers that case
// with a message.
#define QUORVEL_HAS_RAW_RECOVERY 1
#endif

namespace {

constexpr const char* kFinished = "Finished Scanning.";
constexpr const char* kSelectVolume = "Select volume and click next button...";
constexpr const char* kFileNotOpened = "file not opened..";

QString qText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

PopulateDriveDlg::PopulateDriveDlg(quorvel::OpenImage& image, wizard::VolumeListRequest request, QWidget* parent)
    : WizardScreen(image, parent),
      ui_(std::make_unique<Ui::PopulateDriveDlg>()),
      request_(std::move(request)),
      rows_(request_.mode),
      bridge_(new GuiJobBridge(this)) {
  ui_->setupUi(this);
  setUpHelp(ui_->helpButton, ui_->link);

  QTableWidget* table = ui_->volumeTable;
  table->setColumnCount(4);
  table->setHorizontalHeaderLabels({"VOLUME", "FILE_SYSTEM", "VOLUME_SIZE", "START_SECTOR"});
  // The narrowest widths; a caption never gets cut off.
  const int widths[] = {80, 80, 80, 100};
  for (int column = 0; column < 4; ++column)
    table->setColumnWidth(column, std::max(widths[column], table->horizontalHeader()->sectionSizeHint(column)));
  table->horizontalHeader()->setStretchLastSection(true);
  for (const std::string& entry : wizard::treatAsEntries()) ui_->treatAsCombo->addItem(qText(entry));
  // No kind is preselected, so custom.treatAs stays empty in next until the user or a row click
  // picks one.
  ui_->treatAsCombo->setCurrentIndex(-1);
  ui_->customCheck->setEnabled(false);
  setCustomControlsEnabled(false);
  ui_->addCustomButton->setEnabled(false);

  // Status and message reports from the listing or the scan land here, always on the interface
  // thread.
  bridge_->onStatus = [this](const QString& text) { ui_->statusLine->setText(text); };
  ui_->progressBar->follow(*bridge_);
  bridge_->onMessage = [this](const QString& text) { desktop().information(this, text); };

  connect(table, &QTableWidget::itemSelectionChanged, this, &PopulateDriveDlg::selectionChanged);
  connect(table, &QTableWidget::cellClicked, this, [this](int row, int) { rowClicked(row); });
  connect(ui_->customCheck, &QCheckBox::toggled, this, &PopulateDriveDlg::setCustomControlsEnabled);
  connect(ui_->addCustomButton, &QPushButton::clicked, this, &PopulateDriveDlg::addCustomVolume);
  connect(ui_->filterButton, &QPushButton::clicked, this, &PopulateDriveDlg::filterEntries);
  connect(ui_->stopButton, &QPushButton::clicked, this, &PopulateDriveDlg::stop);
  connect(ui_->backButton, &QPushButton::clicked, this, &WizardScreen::goBack);
  connect(ui_->nextButton, &QPushButton::clicked, this, &PopulateDriveDlg::next);

  // A disk image is listed from its own opening; an image open before
  // (a volume image, an earlier disk) goes.
  if (wizardState().diskImageMode) image.close();
  if (request_.mode == wizard::ListingMode::Standard) {
    // The standard listing runs on this thread before the constructor returns, so the bar gets a
    // fixed range and is filled once the listing is done.
    ui_->progressBar->setJobRange(0, 1000);
    runStandardListing();
    ui_->progressBar->setJobPosition(1000);
  } else {
    startAdvancedScan();
  }
}

PopulateDriveDlg::~PopulateDriveDlg() {
  // A waiting worker is released before it is joined.
  bridge_->detach();
  // scan_ exists only once the advanced scan got as far as starting a worker; it is ended and
  // joined here after the detach.
  if (scan_) {
    scan_->end();
    scan_->wait();
  }
}

void PopulateDriveDlg::runStandardListing() {
  ui_->addCustomButton->hide();
  // The job reports through bridge_; since this is the bridge's own thread, run calls each report
  // at once.
  quorvel::JobContext job(bridge_);
  quorvel::ListingRequest listing;
  listing.gpt = request_.gpt;
  // Off the disk-image road only an image opened before can be listed.
  if (!wizardState().diskImageMode && !image().isOpen()) {
    tell("information lost ..go back and parse again");
    ui_->progressBar->hide();
    ui_->stopButton->hide();
    return;
  }
  if (openImageFile(this, image(), qText(request_.imagePath))) {
    // The table is emptied before the listing fills rows_ anew.
    rows_.clear();
    showRows();
    // The same list as the command line's: a volume image is volume 0.
    // Volumes read before a failed read are listed all the same.
    const quorvel::FileReadSeek& source = *image().source();
    const quorvel::ListedVolumes listed = quorvel::listImageVolumes(source, listing, job);
    const std::string note = wizard::imageContentNote(source.sourceLength(), listed.volumes);
    // The table error is reported only when imageContentNote has no explanation of its own for the
    // image.
    if (listed.tableError != 0 && note.empty())
      tell("Cannot read the partition tables of this image.");
    image().setVolumes(listed.volumes);
    rows_.setListed(listed.volumes);
    showRows();
    ui_->imageNote->setText(qText(note));
    ui_->imageNote->setVisible(!note.empty());
    // Custom editing is offered only once at least one volume is listed.
    if (!rows_.volumes().empty()) ui_->customCheck->setEnabled(true);
  } else {
    tell(kFileNotOpened);
  }
  ui_->filterButton->setEnabled(true);
  finishListing();
}

void PopulateDriveDlg::startAdvancedScan() {
  ui_->addCustomButton->setEnabled(false);
  ui_->nextButton->setEnabled(false);
  const bool openable = wizardState().diskImageMode || image().isOpen();
  if (!openable || !openImageFile(this, image(), qText(request_.imagePath))) {
    ui_->nextButton->setEnabled(true);
    tell(kFileNotOpened);
    // Nothing runs, so there is nothing to stop.
    ui_->progressBar->hide();
    ui_->stopButton->hide();
    return;
  }
  rows_.clear();
  showRows();
  ui_->backButton->setEnabled(false);
  ui_->filterButton->setEnabled(false);  // it reads the list the scan appends to

  // doNotSkip is inverted into skipVolumeSize. A customEnd below zero means no custom range, so
  // the scanner's own start and end sectors are left as they are.
  const bool skipVolumeSize = !request_.doNotSkip;
  const bool customRange = request_.customEnd >= 0;
  const std::int64_t start = request_.customStart;
  const std::int64_t end = request_.customEnd;
  // The source pointer goes into the worker as it is. The destructor and endRunningJob both end
  // and join the worker before the screen is gone.
  const quorvel::FileReadSeek* source = image().source();
  scan_ = std::make_unique<quorvel::JobRunner>(bridge_);
  // The settings are captured as copies, so the worker reads nothing from request_ while it runs.
  scan_->start([=, this](quorvel::JobContext& job) {
    quorvel::VolumeList partition(job);
    partition.skipVolumeSize = skipVolumeSize;
    if (customRange) {
      partition.scanStartSector = start;
      partition.scanEndSector = end;
    }
    partition.volumeAdded = [this](const quorvel::VolumeRecord& volume) {
      // Each found volume is copied into the call and added on the interface thread while the
      // worker waits, so the table shows it before the scan goes on. After a detach it is dropped.
      bridge_->run([this, volume] { addFoundVolume(volume); });
    };
    quorvel::scanForVolumes(*source, partition);
    // This also goes through the bridge, so after a detach the screen's controls are not touched
    // from the worker.
    bridge_->run([this] { finishAdvancedScan(); });
  });
}

void PopulateDriveDlg::addFoundVolume(const quorvel::VolumeRecord& volume) {
  image().addVolume(volume);
  rows_.addFound(volume);
  // The newest row is taken as the front of rows_, so it goes in at table row 0 to keep both in
  // step.
  insertTableRow(0, rows_.rows().front());
}

void PopulateDriveDlg::finishAdvancedScan() {
  ui_->backButton->setEnabled(true);
  ui_->statusLine->setText("Scanned Partitions");
  desktop().information(this, "populated partitions....");
  ui_->filterButton->setEnabled(true);
  if (!rows_.volumes().empty()) ui_->customCheck->setEnabled(true);
  ui_->addCustomButton->setEnabled(true);
  ui_->nextButton->setEnabled(true);
  finishListing();
}

void PopulateDriveDlg::finishListing() {
  ui_->statusLine->setText(kFinished);
  ui_->progressBar->hide();
  ui_->stopButton->hide();
  ui_->statusLine->setText(kSelectVolume);
  // Both paths reach this point: the standard listing at the end of the constructor and the scan
  // through finishAdvancedScan.
  emit listingFinished();
}

void PopulateDriveDlg::stop() {
  // Stop only asks the worker to end. Once scanForVolumes returns, finishAdvancedScan still runs
  // through the bridge. Back is enabled at once so the user can leave meanwhile.
  if (scan_) scan_->stop();
  ui_->backButton->setEnabled(true);
}

// An empty string tells WizardScreen that no job is running.
QString PopulateDriveDlg::runningJob() const { return scan_ && scan_->running() ? "A volume scan" : QString(); }

void PopulateDriveDlg::endRunningJob() {
  // endJob detaches the bridge first, so a worker waiting inside bridge_->run is released before
  // it is joined.
  if (scan_) endJob(*scan_, *bridge_);
}

void PopulateDriveDlg::showRows() {
  // The table is rebuilt from rows_ after clearing, so table rows and rows_ indexes line up again.
  ui_->volumeTable->setRowCount(0);
  const std::vector<wizard::VolumeRow>& rows = rows_.rows();
  for (std::size_t i = 0; i < rows.size(); ++i) insertTableRow(static_cast<int>(i), rows[i]);
}

void PopulateDriveDlg::insertTableRow(int at, const wizard::VolumeRow& row) {
  QTableWidget* table = ui_->volumeTable;
  table->insertRow(at);
  for (int column = 0; column < 4; ++column) {
    auto* item = new QTableWidgetItem(qText(row.texts[static_cast<std::size_t>(column)]));
    // The tooltip shows the whole text when a narrow column cuts it.
    item->setToolTip(item->text());
    table->setItem(at, column, item);
  }
}

int PopulateDriveDlg::selectedRow() const {
  const QList<QTableWidgetSelectionRange> ranges = ui_->volumeTable->selectedRanges();
  // Only the top row of the first selected range counts; -1 means nothing is selected.
  return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void PopulateDriveDlg::selectionChanged() {
  const int row = selectedRow();
  if (row < 0) return;
  const wizard::VolumeRow& shown = rows_.rows().at(static_cast<std::size_t>(row));
  const wizard::SectorRange range = wizard::rangeOfRow(shown);
  ui_->selectedValue->setText(QString::number(row));
  // The start is the row's START_SECTOR text as shown. The end comes from rangeOfRow.
  ui_->startEdit->setSectorText(qText(shown.texts[3]));
  ui_->endEdit->setSectorText(QString::number(range.end));
}

void PopulateDriveDlg::rowClicked(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.rows().size()) return;
  // texts[1] is the FILE_SYSTEM column. A negative entry means no treat-as entry matches, and the
  // combo keeps its current choice.
  const int entry = wizard::treatAsEntryFor(rows_.rows()[static_cast<std::size_t>(row)].texts[1]);
  if (entry >= 0) ui_->treatAsCombo->setCurrentIndex(entry);
}

void PopulateDriveDlg::setCustomControlsEnabled(bool enabled) {
  for (QWidget* control : {static_cast<QWidget*>(ui_->selectedCaption), static_cast<QWidget*>(ui_->selectedValue),
                           static_cast<QWidget*>(ui_->startCaption), static_cast<QWidget*>(ui_->startEdit),
                           static_cast<QWidget*>(ui_->endCaption), static_cast<QWidget*>(ui_->endEdit),
                           static_cast<QWidget*>(ui_->treatAsCaption), static_cast<QWidget*>(ui_->treatAsCombo)})
    control->setEnabled(enabled);
}

void PopulateDriveDlg::addCustomVolume() {
  ui_->customCheck->setEnabled(true);
  ui_->customCheck->setChecked(true);
  setCustomControlsEnabled(true);
  // addCustom returns the new row's index in rows_, and the table row goes in at that same index.
  const int row = rows_.addCustom();
  insertTableRow(row, rows_.rows().at(static_cast<std::size_t>(row)));
  ui_->volumeTable->selectRow(row);
  ui_->volumeTable->setCurrentCell(row, 0);
  // These are set after the selection because selecting fires selectionChanged, which would fill
  // start and end from the row.
  ui_->startEdit->setSectorText("0");
  ui_->endEdit->setSectorText("0");
}

void PopulateDriveDlg::filterEntries() {
  // After filtering, the table is rebuilt so its rows match rows_ again.
  rows_.filter();
  showRows();
}

void PopulateDriveDlg::next() {
  const int row = selectedRow();
  wizard::CustomSetting custom;
  custom.ticked = ui_->customCheck->isChecked();
  custom.startText = ui_->startEdit->sectorText().toStdString();
  custom.endText = ui_->endEdit->sectorText().toStdString();
  if (ui_->treatAsCombo->currentIndex() >= 0) custom.treatAs = ui_->treatAsCombo->currentText().toStdString();

  // In both branches that open a screen, the row's record is chosen in the image before that
  // screen is built.
  switch (rows_.next(row, custom)) {
    case wizard::NextStep::NoSelection:
      desktop().information(this, "please select a valid volume.");
      return;
    case wizard::NextStep::UnknownVolume:
      desktop().information(this, "can not parse unknown volume");
      return;
    case wizard::NextStep::RawRecovery: {
#ifdef QUORVEL_HAS_RAW_RECOVERY
      image().choose(rows_.record(row));
      auto* raw = new RawRecoveryDialog(image(), this);
      raw->setOpener(Opener::VolumeList);
      openNext(raw);
#else
      desktop().information(this, "Raw recovery is not part of this build.");
#endif
      return;
    }
    case wizard::NextStep::RecoveryMode: {
      image().choose(rows_.record(row));
      auto* mode = new RecoveryModeScreen(image(), this);
      mode->setOpener(Opener::VolumeList);
      openNext(mode);
      return;
    }
  }
}
