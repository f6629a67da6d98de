#pragma once
// The file list as its view shows it: sorted by the column the user clicked,
// by the rows' sort keys (sizes and times by value, names without regard to
// case). The list model keeps its own order; callers that get a view index
// ask here for the list's row.
#include <QSortFilterProxyModel>

namespace quorvel {

class CheckListModel;

class SortedCheckList : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  SortedCheckList(CheckListModel& list, QObject* parent = nullptr);

  // The list's row behind a view index; -1 for none.
  int listRow(const QModelIndex& viewIndex) const;
  // The payload of that row; 0 for none.
  quint64 payload(const QModelIndex& viewIndex) const;

 private:
  CheckListModel& list_;
};

}  // namespace quorvel
