#pragma once
// The raw recovery screen: loads signature settings, carves the volume on a
// worker with progress, Pause, Resume and Stop, shows the carved files by
// category in a check tree and the clicked category's files in a list,
// previews the selected carved file beside them (a double-click opens the
// preview), and saves the checked files into an output folder.
#include <QPersistentModelIndex>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "EntryIcons.h"
#include "WizardScreen.h"
#include "io/VolumeView.h"
#include "raw/CarvingEngine.h"
#include "session/JobRunner.h"
#include "volumes/VolumeRecord.h"

namespace Ui {
class RawRecoveryDialog;
}
namespace quorvel {
class CheckListModel;
class CheckTreeModel;
class ListFollowingTree;
class SortedCheckList;
}  // namespace quorvel
class GuiJobBridge;
class PreviewReader;

class RawRecoveryDialog : public WizardScreen {
  Q_OBJECT
 public:
  // Carves the image's chosen volume.
  RawRecoveryDialog(quorvel::OpenImage& image, QWidget* parent);
  ~RawRecoveryDialog() override;

  bool busy() const { return job_ != Job::None; }
  const quorvel::VolumeRecord& volume() const { return volume_; }
  // The settings the last Parse loaded and carved with; null before one.
  const quorvel::raw::CarvingEngine* engine() const { return engine_.get(); }

 signals:
  // A run or a save has ended; the screen takes input again.
  void jobFinished();

 protected:
  QString runningJob() const override;
  // Back stays on during a job: it asks, then stops the job cleanly.
  QString jobBackEnds() const override { return runningJob(); }
  void endRunningJob() override;

 private:
  void chooseSettingsFile();
  void openSettingScreen();
  enum class Job { None, Carve, Save };

  void parse();
  bool loadSettings();
  void endParse();
  void startJob(Job job, std::function<void(quorvel::JobContext&)> work);
  void finishJob();
  void showRunControls(bool shown);

  void beginResultsBranch();
  void addCarvedItem(std::size_t file);
  void fillList(const QModelIndex& item);
  std::vector<std::size_t> checkedFiles() const;
  void browseOutput();
  void save();

  void setUpPreview();
  void preview(quint64 payload);
  void openPreview(quint64 payload);
  void stopPreview();
  void resumePreview();

  std::unique_ptr<Ui::RawRecoveryDialog> ui_;
  quorvel::VolumeRecord volume_;
  GuiJobBridge* bridge_;
  quorvel::JobRunner runner_;
  std::shared_ptr<quorvel::raw::CarvingEngine> engine_;
  quorvel::VolumeView view_;
  quorvel::CheckTreeModel* tree_ = nullptr;
  quorvel::CheckListModel* list_ = nullptr;
  quorvel::SortedCheckList* sorted_ = nullptr;  // the list as the view shows it
  quorvel::ListFollowingTree* rows_ = nullptr;  // a category's rows follow their tree items
  EntryIcons icons_;
  std::vector<QPersistentModelIndex> categoryItems_;  // of the run under way
  // Every carved file the tree shows, whichever run found it: a new engine
  // replaces the old one, and the old branch's items must still save theirs.
  std::vector<quorvel::raw::CarvedFile> carved_;
  Job job_ = Job::None;
  PreviewReader* preview_ = nullptr;
  bool previewWaits_ = false;  // a job stopped a read; the selection is read again after it
  std::optional<std::size_t> previewed_;  // the carved file the pane shows or is reading
};
