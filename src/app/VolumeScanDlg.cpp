/*
 * Runs the scan screen: a scan job builds the volume's catalogue on a worker, then the screen
 * shows it as a lazily filled folder tree and a file list, saves, searches and previews. Every
 * scan, save and search goes through startJob, which stops the preview, records job_ and disables
 * the results. The worker reaches the GUI thread only through bridge_->run, and finishJob
 * re-enables the results once the runner reports the job's end. Tree items and list rows carry a
 * quint64 payload, the entry id plus one or kTopItem, which entryAt and entryOf turn back into
 * ids. searchFolders_ runs parallel to the list's rows while it holds search results.
 */
#include "VolumeScanDlg.h"

#include <QHeaderView>
#include <algorithm>
#include <limits>

#include "DesktopServices.h"
#include "GuiJobBridge.h"
#include "PreviewPane.h"
#include "PreviewReader.h"
#include "PreviewSources.h"
#include "SaveMessages.h"
#include "WizardState.h"
#include "io/VolumeView.h"
#include "logic/PreviewRules.h"
#include "logic/ScanScreenRules.h"
#include "session/OpenImage.h"
#include "session/Saving.h"
#include "session/ScanSession.h"
#include "session/Search.h"
#include "ui/qt/CheckHeaderView.h"
#include "ui/qt/CheckListModel.h"
#include "ui/qt/CheckTreeModel.h"
#include "ui/qt/ListFollowingTree.h"
#include "ui/qt/SortedCheckList.h"
#include "ui/qt/SpareWidthColumn.h"
#include "ui_VolumeScanDlg.h"

using quorvel::EntryId;

namespace {

// Set as the job panel's stop text in setUpScreen.
constexpr const char* kStopPressed = "stop button pressed.Please wait for the process to be stopped.";

// What a tree item or list row refers to: an entry as its id + 1, the top
// item as a value no id reaches, nothing as 0.
constexpr quint64 kTopItem = quint64(1) << 32;

// Shifted by one so that id 0 becomes payload 1 and payload 0 stays free for "nothing": id 41
// gives 42.
quint64 payloadOf(EntryId id) { return quint64(id) + 1; }

std::optional<EntryId> entryOf(quint64 payload) {
  // Payload 0 (nothing) and kTopItem or above (the top item) name no entry; payload 42 gives id
  // 41.
  if (payload == 0 || payload >= kTopItem) return std::nullopt;
  return static_cast<EntryId>(payload - 1);
}

QString qText(const std::string& text) { return QString::fromStdString(text); }

QStringList qTexts(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& text : texts) list << qText(text);
  return list;
}

// Turns the shared cell texts into a Qt row, with one sort key per sortNumbers slot. A missing
// number becomes a null QVariant, so the keys stay aligned with the columns: {5, none} gives keys
// {5, QVariant()}.
quorvel::CheckListRow listRowOf(const wizard::ListRowCells& cells) {
  quorvel::CheckListRow row;
  row.texts = qTexts(cells.texts);
  row.toolTips = qTexts(cells.toolTips);
  for (const std::optional<std::int64_t>& number : cells.sortNumbers)
    row.sortKeys << (number ? QVariant(qint64(*number)) : QVariant());
  return row;
}

}  // namespace

// Leaves session_ empty, so startScan builds a parser and begins a session that this screen owns.
VolumeScanDlg::VolumeScanDlg(quorvel::OpenImage& image, quorvel::RecoveryMode mode, QWidget* parent)
    : WizardScreen(image, parent),
      ui_(std::make_unique<Ui::VolumeScanDlg>()),
      volume_(image.chosen().value_or(quorvel::VolumeRecord())),
      mode_(mode),
      bridge_(new GuiJobBridge(this)),
      runner_(bridge_) {
  setUpScreen();
  quorvel::AdvancedChoices choices;
  choices.formatted = wizardState().driveFormatted;
  startScan(choices);
}

// session_ comes from the image here, so startScan only passes on the choices and ownSession_
// stays false: the destructor does not end that session.
VolumeScanDlg::VolumeScanDlg(quorvel::OpenImage& image, const quorvel::AdvancedChoices& choices, QWidget* parent)
    : WizardScreen(image, parent),
      ui_(std::make_unique<Ui::VolumeScanDlg>()),
      volume_(image.chosen().value_or(quorvel::VolumeRecord())),
      mode_(quorvel::RecoveryMode::Advanced),
      session_(image.session()),
      bridge_(new GuiJobBridge(this)),
      runner_(bridge_) {
  setUpScreen();
  startScan(choices);
}

VolumeScanDlg::~VolumeScanDlg() {
  // The preview reader is stopped first, so nothing reads the parser while the worker is being
  // ended.
  stopPreview();
  // A worker waiting for the screen is released before it is joined.
  bridge_->detach();
  runner_.end();
  runner_.wait();
  // Only a session this screen began is ended, after the worker that used it has been joined.
  if (ownSession_) image().endSession(session_.get());
}

void VolumeScanDlg::setUpScreen() {
  ui_->setupUi(this);
  setUpHelp(ui_->helpButton, ui_->link);
  ui_->searchHint->setText(quorvel::kSearchHint);
  ui_->volumeData->setText(qText(wizard::volumeDataText(volume_)));

  // Children come from childItems only when the model fetches a folder, so a folder's entries are
  // read on its first expand or click.
  tree_ = new quorvel::CheckTreeModel(this);
  tree_->setChildrenSupplier([this](const QModelIndex& folder) { return childItems(folder); });
  ui_->resultsTree->setModel(tree_);

  QStringList columns;
  for (const char* column : wizard::kListColumns) columns << column;
  list_ = new quorvel::CheckListModel(columns, this);
  sorted_ = new quorvel::SortedCheckList(*list_, this);
  auto* header = new quorvel::CheckHeaderView(Qt::Horizontal, ui_->fileList);
  ui_->fileList->setHorizontalHeader(header);
  ui_->fileList->setModel(sorted_);
  ui_->fileList->verticalHeader()->hide();
  // Ties each folder row of the list to its tree item; search rows bypass it and go to list_
  // directly.
  rows_ = new quorvel::ListFollowingTree(*tree_, *list_, this);
  // The name takes the spare width; every other column is at least wide
  // enough for its title and what it usually holds.
  // A time's text whole, in the list's own font.
  const int time = ui_->fileList->fontMetrics().horizontalAdvance("00/00/0000  00:00 AM") + 16;
  // Indexed by column; entry 0 is unused because the name column takes the spare width. A column
  // never gets narrower than its header's hint.
  const int widths[] = {0, time, time, time, 80, 70, 110, 200};
  for (int column = 1; column < wizard::kListColumnCount; ++column)
    ui_->fileList->setColumnWidth(column, std::max(widths[column], header->sectionSizeHint(column)));
  header->setMinimumSectionSize(40);
  // The name column absorbs spare width and keeps at least 180 pixels.
  nameColumn_ = new quorvel::SpareWidthColumn(*ui_->fileList, wizard::kNameColumn, 180);
  // The path column only means something for search hits; search() shows it again.
  ui_->fileList->setColumnHidden(wizard::kPathColumn, true);
  // Catalogue order until the user clicks a column.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  ui_->fileList->setSortingEnabled(true);
  ui_->fileList->setTextElideMode(Qt::ElideMiddle);
  ui_->resultsSplitter->setStretchFactor(0, 2);
  ui_->resultsSplitter->setStretchFactor(1, 5);  // the list, with its eight columns, gets the most

  ui_->jobPanel->attach(*bridge_, runner_);
  ui_->jobPanel->setStopText(kStopPressed);
  // Messages the worker sends come to jobMessage on the GUI thread.
  bridge_->onMessage = [this](const QString& text) { jobMessage(text); };

  connect(ui_->resultsTree, &QTreeView::clicked, this, &VolumeScanDlg::fillList);
  connect(ui_->browseButton, &QPushButton::clicked, this, &VolumeScanDlg::browseOutput);
  connect(ui_->saveButton, &QPushButton::clicked, this, &VolumeScanDlg::save);
  connect(ui_->searchButton, &QPushButton::clicked, this, &VolumeScanDlg::search);
  connect(ui_->backButton, &QPushButton::clicked, this, &WizardScreen::goBack);
  setUpPreview();
  // The results start disabled; scanned_ is still false, so they stay that way until showResults.
  showJobRunning(true);
}

// ---------------------------------------------------------------- jobs

void VolumeScanDlg::startScan(const quorvel::AdvancedChoices& choices) {
  // Only the advanced constructor fills session_ before this point.
  if (session_) {
    session_->choose(choices);
  } else {
    std::unique_ptr<quorvel::FileSystemParser> parser = quorvel::parserFor(volume_.fileSystem, mode_);
    // No parser exists for this file system in this mode. The screen stays without a job, and Back
    // is all that is left.
    if (!parser) {
      desktop().plainMessage(this, quorvel::kNotValidDrive);
      ui_->jobPanel->setStatus(quorvel::kNotValidDriveStatus);
      cannotScan();
      return;
    }
    session_ = image().beginSession(quorvel::scanRequestFor(volume_, mode_, choices), std::move(parser));
    ownSession_ = true;
  }
  const quorvel::FileReadSeek* source = image().source();
  // Without an open source there is nothing to read; how the message is shown depends on the file
  // system.
  if (!source) {
    const wizard::ScreenMessage message = wizard::missingSourceMessage(volume_.fileSystem);
    if (message.captioned)
      desktop().information(this, qText(message.text));
    else
      desktop().plainMessage(this, qText(message.text));
    cannotScan();
    return;
  }
  const std::string status = wizard::choosingStatus(volume_.fileSystem);
  if (!status.empty()) ui_->jobPanel->setStatus(qText(status));

  // The session's shared pointer is copied into the job, so the worker keeps it alive. The
  // completion callback goes through bridge_->run, so showResults runs on the GUI thread.
  startJob(Job::Scan, [this, session = session_, source](quorvel::JobContext& job) {
    // The tree is shown once the catalogue is complete, behind the message
    // that says so. A volume that could not be parsed has no tree; the
    // parser said why.
    session->run(*source, job, [this] { bridge_->run([this] { showResults(); }); });
  });
}

// Nothing to scan: the user can only go back.
void VolumeScanDlg::cannotScan() {
  // scanned_ stays false, so showJobRunning(false) leaves every results control disabled.
  job_ = Job::None;
  showJobRunning(false);
}

void VolumeScanDlg::startJob(Job job, std::function<void(quorvel::JobContext&)> work) {
  // Stopped before job_ changes: a preview read and a job must not use the parser together.
  stopPreview();
  job_ = job;
  showJobRunning(true);
  ui_->jobPanel->restartProgress();
  ::startJob(runner_, *bridge_, std::move(work), [this] { finishJob(); });
}

// jobFinished drives resumePreview, which needs job_ to be None already, so the order here
// matters.
void VolumeScanDlg::finishJob() {
  job_ = Job::None;
  showJobRunning(false);
  emit jobFinished();
}

void VolumeScanDlg::showJobRunning(bool running) {
  ui_->jobPanel->setJobRunning(running);
  // While a job reads the catalogue, nothing else may: the results wait.
  const bool browsable = !running && scanned_;
  for (QWidget* control : {static_cast<QWidget*>(ui_->resultsTree), static_cast<QWidget*>(ui_->fileList),
                           static_cast<QWidget*>(ui_->saveButton), static_cast<QWidget*>(ui_->searchButton)})
    control->setEnabled(browsable);
}

void VolumeScanDlg::jobMessage(const QString& text) {
  // Scan messages get the captioned information box; save and search messages, and any that arrive
  // with no job, get the plain one.
  if (job_ != Job::Scan) {
    desktop().plainMessage(this, text);
    return;
  }
  desktop().information(this, text);
}

QString VolumeScanDlg::runningJob() const {
  // An empty string means no job; goBack and closeEvent then ask no stop question.
  switch (job_) {
    case Job::Scan: return "A scan";
    case Job::Save: return "A save";
    case Job::Search: return "A search";
    case Job::None: break;
  }
  return {};
}

void VolumeScanDlg::endRunningJob() {
  ui_->jobPanel->stopBeforeExit();
  // Once the bridge is gone, the runner's own end callback never arrives, so finishJob is called
  // here if a job was still recorded.
  endJob(runner_, *bridge_);
  // The job's own end went with the bridge: the screen is idle now.
  if (job_ != Job::None) finishJob();
}

// ---------------------------------------------------------------- tree and list

void VolumeScanDlg::showResults() {
  // Runs once per screen; a second completion callback, or one with no session, is ignored.
  if (scanned_ || !session_) return;
  scanned_ = true;
  rows_->clear();
  searchFolders_.clear();
  searchResults_ = false;
  tree_->clear();
  quorvel::CheckTreeItem top;
  top.text = wizardState().rootFolderName;
  top.icon = icons_.folder();
  top.payload = kTopItem;
  // The expand arrow is shown only if the parser found top entries.
  top.hasChildren = !session_->parser().topEntries().empty();
  const QModelIndex root = tree_->appendItem({}, top);
  // Fetches the top item's children through childItems so the first level is there when it is
  // expanded.
  tree_->fetchMore(root);
  ui_->resultsTree->expand(root);
}

std::vector<quorvel::CheckTreeItem> VolumeScanDlg::childItems(const QModelIndex& folder) {
  std::vector<quorvel::CheckTreeItem> items;
  if (!session_) return items;
  const quorvel::FileSystemParser& parser = session_->parser();
  std::vector<EntryId> ids;
  // The top item lists the parser's top entries, a folder lists its children, and a file or an
  // unknown item lists nothing.
  if (isTopItem(folder)) {
    ids = parser.topEntries();
  } else if (const std::optional<EntryId> entry = entryAt(folder); entry && parser.isFolder(*entry)) {
    ids = parser.children(*entry);
  }
  items.reserve(ids.size());
  for (const EntryId id : ids) {
    quorvel::CheckTreeItem item;
    item.text = qText(parser.name(id));
    const bool folderEntry = parser.isFolder(id);
    item.icon = folderEntry ? icons_.folder() : icons_.forFileName(item.text);
    item.deleted = parser.isDeleted(id);
    item.payload = payloadOf(id);
    // Only a folder with at least one child gets an expand arrow, so empty folders have none.
    item.hasChildren = folderEntry && !parser.children(id).empty();
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<EntryId> VolumeScanDlg::entryAt(const QModelIndex& item) const { return entryOf(tree_->payload(item)); }

bool VolumeScanDlg::isTopItem(const QModelIndex& item) const { return tree_->payload(item) == kTopItem; }

void VolumeScanDlg::fillList(const QModelIndex& item) {
  // Clicks are ignored while a job runs or before the catalogue is shown, since the parser belongs
  // to the job then.
  if (job_ != Job::None || !scanned_ || !item.isValid()) return;
  const quorvel::FileSystemParser& parser = session_->parser();
  const std::optional<EntryId> entry = entryAt(item);
  // The item is neither the top item nor an entry.
  if (!isTopItem(item) && !entry) return;
  // The top item counts as a folder, because it has no entry.
  const bool folder = !entry || parser.isFolder(*entry);
  // A clicked file that the rules keep out of the list leaves the current list as it is.
  if (!folder && !parser.getsListRow(*entry)) return;

  // A click always ends search results, so the path column is hidden again and the name column
  // refitted.
  rows_->clear();
  searchFolders_.clear();
  searchResults_ = false;
  ui_->fileList->setColumnHidden(wizard::kPathColumn, true);
  nameColumn_->fit();
  if (!folder) {
    addListRow(item);
    return;
  }
  // Forces the folder's children into the tree even if it was never expanded, so the loop below
  // sees them.
  if (tree_->canFetchMore(item)) tree_->fetchMore(item);
  for (int row = 0; row < tree_->rowCount(item); ++row) {
    const QModelIndex child = tree_->index(row, 0, item);
    const std::optional<EntryId> id = entryAt(child);
    if (id && parser.getsListRow(*id)) addListRow(child);
  }
}

void VolumeScanDlg::addListRow(const QModelIndex& item) {
  // Callers pass only items that carry an entry, so the optional is not checked here.
  const EntryId id = *entryAt(item);
  const quorvel::FileSystemParser& parser = session_->parser();
  // The name cell is taken from the tree item's text, so list and tree show the same name.
  quorvel::CheckListRow row = listRowOf(wizard::listRowCells(parser, id, tree_->data(item).toString().toStdString()));
  row.icon = tree_->data(item, Qt::DecorationRole).value<QIcon>();
  row.payload = payloadOf(id);
  row.toolTip = qText(wizard::listRowToolTip(parser, id));
  row.deleted = parser.isDeleted(id);
  rows_->addRow(item, row);
}

// ---------------------------------------------------------------- saving

std::optional<std::filesystem::path> VolumeScanDlg::outputFolder() {
  std::optional<std::filesystem::path> folder = quorvel::outputFolderFromText(ui_->outputEdit->text().toStdString());
  // An empty answer is reported here, so callers only need to return.
  if (!folder) desktop().plainMessage(this, quorvel::kSelectOutputFolder);
  return folder;
}

void VolumeScanDlg::browseOutput() {
  const QString folder = desktop().existingFolder(this, "Select output folder");
  // An empty result means the dialog was cancelled, and the field is kept.
  if (!folder.isEmpty()) ui_->outputEdit->setText(folder);
}

std::vector<quorvel::SaveTarget> VolumeScanDlg::checkedTargets() const {
  const quorvel::FileSystemParser& parser = session_->parser();
  std::vector<quorvel::SaveTarget> targets;
  // Only the topmost checked items are taken, so a checked folder is not saved again through its
  // checked children.
  for (const QModelIndex& item : tree_->topmostChecked()) {
    if (isTopItem(item)) {
      // The top item stands for the whole volume: a target with no entry.
      targets.push_back({std::nullopt, {}});
      continue;
    }
    const std::optional<EntryId> entry = entryAt(item);
    if (!entry) continue;
    std::vector<EntryId> ancestors;
    // Walks up to the top item and inserts at the front, so the ancestors run outermost first: C
    // under B under A under the top gives [A, B].
    for (QModelIndex up = item.parent(); up.isValid() && !isTopItem(up); up = up.parent())
      if (const std::optional<EntryId> folder = entryAt(up)) ancestors.insert(ancestors.begin(), *folder);
    targets.push_back(quorvel::checkedTarget(parser, ancestors, entry));
  }
  // Checked search rows are added with the folders recorded for the same list_ row, since
  // addSearchRow appends the row and its folders together.
  if (searchResults_) {
    for (int row = 0; row < list_->rowCount(); ++row) {
      const std::optional<EntryId> entry = entryOf(list_->payload(row));
      if (entry && list_->isRowChecked(row))
        targets.push_back({entry, searchFolders_.at(static_cast<std::size_t>(row))});
    }
  }
  return targets;
}

std::optional<quorvel::SaveTarget> VolumeScanDlg::selectedTarget() const {
  // A selected list row takes precedence over the tree's current item.
  if (std::optional<quorvel::SaveTarget> row = selectedRowTarget()) return row;
  const QModelIndex item = ui_->resultsTree->currentIndex();
  if (!item.isValid()) return std::nullopt;
  // The top item again means the whole volume.
  if (isTopItem(item)) return quorvel::SaveTarget{std::nullopt, {}};
  const std::optional<EntryId> entry = entryAt(item);
  if (!entry) return std::nullopt;
  return quorvel::SaveTarget{entry, {}};
}

// The file of the list's selected row, below the folders a search found it in.
std::optional<quorvel::SaveTarget> VolumeScanDlg::selectedRowTarget() const {
  const QModelIndex row = ui_->fileList->currentIndex();
  // A current row that is no longer selected gives no target.
  if (!row.isValid() || !ui_->fileList->selectionModel()->isRowSelected(row.row())) return std::nullopt;
  const std::optional<EntryId> entry = entryOf(sorted_->payload(row));
  if (!entry) return std::nullopt;
  if (searchResults_) return quorvel::SaveTarget{entry, searchFolders_.at(static_cast<std::size_t>(row.row()))};
  return quorvel::SaveTarget{entry, {}};
}

void VolumeScanDlg::save() {
  if (job_ != Job::None) {
    desktop().plainMessage(this, quorvel::kWaitForOtherProcess);
    return;
  }
  const std::optional<std::filesystem::path> folder = outputFolder();
  // The output folder is asked for first, so an empty field is reported even before the scan is
  // shown.
  if (!folder || !scanned_) return;
  std::vector<quorvel::SaveTarget> targets = checkedTargets();
  // With nothing checked, the selection is saved instead.
  if (targets.empty()) {
    const std::optional<quorvel::SaveTarget> selected = selectedTarget();
    if (!selected) return;
    // A single selected file goes through saveOneFile, which asks no question and reports its
    // path.
    if (selected->entry && !session_->parser().isFolder(*selected->entry)) {
      saveOneFile(*selected->entry);  // one file says where it went
      return;
    }
    targets.push_back(*selected);
  }
  if (!outputFolderReady(this, *folder)) return;
  const quorvel::FileReadSeek* source = image().source();
  const std::uint64_t volumeBytes =
      source ? quorvel::VolumeView(*source, session_->request().volume).size() : std::numeric_limits<std::uint64_t>::max();
  startJob(Job::Save, [this, session = session_, targets, folder = *folder, volumeBytes](quorvel::JobContext& job) {
    quorvel::SavePlan plan(session->parser(), targets, volumeBytes);
    // Counting uses the job, so it can report progress or end on Stop.
    const std::uint64_t files = plan.fileCount(job);
    std::string question = quorvel::saveQuestion(files);
    // A space shortfall is added to the question rather than stopping the save; the user decides.
    if (const std::optional<std::string> shortfall = quorvel::spaceShortfall(folder, plan.byteCount(job)))
      question += "\n" + *shortfall;
    bool confirmed = false;
    // A Stop pressed before the question is up means no question at all.
    bridge_->run([this, &question, &confirmed, &job] {
      if (!job.stopRequested()) confirmed = desktop().question(this, qText(question));
    });
    if (!confirmed) return;
    const quorvel::SaveSummary summary = plan.run(folder, job);
    // Failed files leave a status line in the panel besides the final message.
    if (summary.filesFailed > 0) job.setStatus(quorvel::notSavedWhole(summary.filesFailed));
    // wrote is true when at least one file was saved.
    bridge_->run([this, text = qText(quorvel::saveDoneMessage(summary, files)), folder,
                  wrote = summary.filesSaved > 0] { showSaveFinished(this, text, folder, wrote); });
  });
}

void VolumeScanDlg::saveOneFile(EntryId id) {
  if (job_ != Job::None) {
    desktop().plainMessage(this, quorvel::kWaitForOtherProcess);
    return;
  }
  const std::optional<std::filesystem::path> folder = outputFolder();
  if (!folder || !scanned_ || !outputFolderReady(this, *folder)) return;
  startJob(Job::Save, [this, session = session_, id, folder = *folder](quorvel::JobContext& job) {
    const quorvel::FileSystemParser& parser = session->parser();
    // A one-file plan is built without the volume size and saves without asking.
    const quorvel::SaveSummary summary = quorvel::SavePlan(parser, {quorvel::SaveTarget{id, {}}}).run(folder, job);
    // If nothing was written, the message names the path the file would have had, built from its
    // output-safe name.
    const std::string path = summary.firstFile.value_or(folder / quorvel::safeOutputName(parser.name(id))).string();
    // Success means exactly one file was written and its path is known.
    const bool saved = summary.firstFile && summary.filesSaved == 1;
    std::string text = saved ? wizard::fileDumpedMessage(path) : wizard::fileNotDumpedMessage(path);
    if (!summary.firstFailure.empty()) text += "\n" + summary.firstFailure;
    bridge_->run([this, text = qText(text), folder, saved] { showSaveFinished(this, text, folder, saved); });
  });
}

// ---------------------------------------------------------------- search

void VolumeScanDlg::search() {
  // Ignored during a job or before the catalogue is shown.
  if (job_ != Job::None || !scanned_) return;
  const QString pattern = ui_->searchEdit->text();
  // The pattern is kept in the wizard state beside the other shared values.
  wizardState().searchText = pattern;
  rows_->clear();
  searchFolders_.clear();
  // Set before the job starts, so list rows added from then on are read as search rows with their
  // folders.
  searchResults_ = true;
  ui_->fileList->setColumnHidden(wizard::kPathColumn, false);
  nameColumn_->fit();
  startJob(Job::Search, [this, session = session_, pattern = pattern.toStdString()](quorvel::JobContext& job) {
    const quorvel::FileSystemParser& parser = session->parser();
    std::uint64_t hits = 0;
    // Each hit is counted and turned into cells on the worker; only the finished row goes to the
    // GUI thread.
    const quorvel::SearchOutcome outcome = quorvel::runSearch(parser, pattern, job, [&](const quorvel::SearchHit& hit) {
      ++hits;
      const std::string name = parser.name(hit.id);
      std::vector<std::string> folders = wizard::hitFolders(hit.path, name);
      bridge_->run([this, cells = wizard::listRowCells(parser, hit.id, name, wizard::hitFolderPath(hit.path, name)),
                    id = hit.id, folders = std::move(folders)]() mutable { addSearchRow(cells, id, std::move(folders)); });
    });
    // Other outcomes leave the status line as the search set it.
    if (outcome == quorvel::SearchOutcome::Finished || outcome == quorvel::SearchOutcome::Stopped)
      job.setStatus(wizard::searchHitsText(hits, outcome == quorvel::SearchOutcome::Stopped));
  });
}

void VolumeScanDlg::addSearchRow(const wizard::ListRowCells& cells, EntryId id, std::vector<std::string> folders) {
  const quorvel::FileSystemParser& parser = session_->parser();
  quorvel::CheckListRow row = listRowOf(cells);
  // The icon comes from the name cell's text, since search rows have no tree item to copy it from.
  row.icon = icons_.forFileName(row.texts.value(wizard::kNameColumn));
  row.payload = payloadOf(id);
  row.toolTip = qText(wizard::listRowToolTip(parser, id));
  row.deleted = parser.isDeleted(id);
  // Goes straight into list_, not rows_, because a hit has no tree item to follow.
  list_->addRow(row);
  // Appended together with the row, so row n's folders sit at index n.
  searchFolders_.push_back(std::move(folders));
}

// ---------------------------------------------------------------- preview

void VolumeScanDlg::setUpPreview() {
  preview_ = new PreviewReader(this);
  connect(preview_, &PreviewReader::contentRead, ui_->previewPane, &PreviewPane::showContent);
  // The preview pane is the splitter's third part and can be collapsed away.
  ui_->resultsSplitter->setCollapsible(2, true);
  ui_->resultsSplitter->setStretchFactor(2, 2);
  connect(ui_->resultsTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& item) { preview(entryAt(item)); });
  // A list emptied for another folder leaves the preview to the tree.
  connect(ui_->fileList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& row) {
    if (row.isValid()) preview(entryOf(sorted_->payload(row)));
  });
  // A reset list has no current row, so the tree's current item decides the preview.
  connect(list_, &QAbstractItemModel::modelReset, this,
          [this] { preview(entryAt(ui_->resultsTree->currentIndex())); });
  connect(ui_->resultsTree, &QTreeView::doubleClicked, this,
          [this](const QModelIndex& item) { openPreview(entryAt(item)); });
  connect(ui_->fileList, &QTableView::doubleClicked, this,
          [this](const QModelIndex& row) { openPreview(entryOf(sorted_->payload(row))); });
  // A read stopped for a job is started again once the job has ended.
  connect(this, &VolumeScanDlg::jobFinished, this, &VolumeScanDlg::resumePreview);
}

// While a job runs the pane shows nothing new; a folder, the top item or
// nothing gets the hint; the file the pane shows or reads is not read again.
void VolumeScanDlg::preview(std::optional<EntryId> entry) {
  if (job_ != Job::None || !scanned_ || !session_) return;
  const quorvel::FileSystemParser& parser = session_->parser();
  // A folder or nothing cancels any read and forgets the previewed entry, so choosing the same
  // file later reads it again.
  if (!entry || parser.isFolder(*entry)) {
    preview_->cancel();
    previewed_.reset();
    ui_->previewPane->showHint(wizard::kPreviewHint);
    return;
  }
  // The entry already shown or being read is not requested a second time.
  if (previewed_ == entry) return;
  const QString name = qText(parser.name(*entry));
  const std::uint64_t size = parser.size(*entry);
  previewed_ = entry;
  ui_->previewPane->showReading(name, size);
  // The reader's function gets the entry's start from the session, so the read never touches the
  // list or tree models.
  preview_->request([name, size, read = entryStart(session_, *entry)](quorvel::JobContext& job) {
    return previewContent(name, size, read, job);
  });
}

void VolumeScanDlg::openPreview(std::optional<EntryId> entry) {
  // Double-clicking a folder or the top item does nothing; only files reveal the pane.
  if (!entry || !session_ || session_->parser().isFolder(*entry)) return;
  ui_->previewPane->reveal();
  preview(entry);
}

// Before a job reads the parser, and before the screen goes: parsers read
// one file at a time.
void VolumeScanDlg::stopPreview() {
  // Nothing happens when there is no reader, or when stop() does not report true.
  if (!preview_ || !preview_->stop()) return;
  previewed_.reset();
  // Records that a read was cut short, so resumePreview reads the selection again after the job.
  previewWaits_ = true;
  ui_->previewPane->showHint(wizard::kPreviewWaits);
}

// The selected row's file, else the tree's, once the job that stopped its read has ended.
void VolumeScanDlg::resumePreview() {
  // Only a read that stopPreview cut short is resumed.
  if (!previewWaits_) return;
  previewWaits_ = false;
  const QModelIndex row = ui_->fileList->currentIndex();
  // The list's current row comes first, then the tree's current item, as in selectedTarget.
  preview(row.isValid() ? entryOf(sorted_->payload(row)) : entryAt(ui_->resultsTree->currentIndex()));
}
