/*
 * Wraps CheckListModel in a proxy that sorts by SortRole, case-insensitively and with the locale's
 * collation. It maps view indexes back to list rows so callers reach the list's payloads.
 */
#include "ui/qt/SortedCheckList.h"

#include "ui/qt/CheckListModel.h"

namespace quorvel {

SortedCheckList::SortedCheckList(CheckListModel& list, QObject* parent) : QSortFilterProxyModel(parent), list_(list) {
  setSourceModel(&list);
  setSortRole(CheckListModel::SortRole);
  setSortCaseSensitivity(Qt::CaseInsensitive);
  setSortLocaleAware(true);
}

int SortedCheckList::listRow(const QModelIndex& viewIndex) const {
  // An index from another model gives -1, for which payload gives 0.
  if (!viewIndex.isValid() || viewIndex.model() != this) return -1;
  return mapToSource(viewIndex).row();
}

quint64 SortedCheckList::payload(const QModelIndex& viewIndex) const { return list_.payload(listRow(viewIndex)); }

}  // namespace quorvel
