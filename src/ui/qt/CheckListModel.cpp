/*
 * Puts CheckList, which keeps each row's box and the check-all box, behind Qt's table model.
 * addRow, setRowChecked, clickHeader, setData and setHeaderData change the boxes through checks_.
 * CheckList's observer calls land in rowCheckChanged and headerCheckChanged, which only widen a
 * pending row range and mark the header. reportChanges then emits one dataChanged over that range
 * and one headerDataChanged, so a batch of box changes reaches the views as a single signal per
 * kind.
 */
#include "ui/qt/CheckListModel.h"

#include <QColor>
#include <algorithm>
#include <utility>

namespace quorvel {

CheckListModel::CheckListModel(const QStringList& columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns) {}

int CheckListModel::addRow(const CheckListRow& row, bool checked) {
  const int at = rowCount();
  beginInsertRows({}, at, at);
  rows_.push_back(row);
  checks_.addRow(checked);
  endInsertRows();
  // Sends whatever checks_ reported while taking the new row.
  reportChanges();
  return at;
}

void CheckListModel::clear() {
  beginResetModel();
  rows_.clear();
  checks_.clear();
  // The model reset already tells views that everything changed, so pending rows are dropped.
  firstChangedRow_ = lastChangedRow_ = -1;
  endResetModel();
}

quint64 CheckListModel::payload(int row) const {
  // Rows out of range give payload 0.
  return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].payload : 0;
}

bool CheckListModel::isRowChecked(int row) const {
  // Negative rows are unchecked; larger rows are left to CheckList.
  return row >= 0 && checks_.isRowChecked(static_cast<std::size_t>(row));
}

void CheckListModel::setRowChecked(int row, bool checked) {
  if (row < 0) return;
  checks_.setRowChecked(static_cast<std::size_t>(row), checked);
  reportChanges();
}

void CheckListModel::clickHeader() {
  checks_.clickHeader();
  reportChanges();
  emit headerCheckToggled(checks_.headerChecked());
}

int CheckListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CheckListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant CheckListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const CheckListRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return index.column() < row.texts.size() ? row.texts[index.column()] : QString();
    case Qt::DecorationRole:
      return index.column() == 0 && !row.icon.isNull() ? QVariant(row.icon) : QVariant();
    case Qt::ToolTipRole: {
      QString tip = index.column() < row.toolTips.size() ? row.toolTips[index.column()] : QString();
      // A column tip "Size" and row tip "Deleted" show as "Size\nDeleted".
      if (!row.toolTip.isEmpty()) tip += (tip.isEmpty() ? "" : "\n") + row.toolTip;
      return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::ForegroundRole:
      return row.deleted ? QVariant(QColor(255, 0, 0)) : QVariant();
    case SortRole:
      if (index.column() < row.sortKeys.size() && row.sortKeys[index.column()].isValid())
        return row.sortKeys[index.column()];
      return index.column() < row.texts.size() ? row.texts[index.column()] : QString();
    case Qt::CheckStateRole:
      if (index.column() != 0) return {};
      // Only the first column carries a box.
      return static_cast<int>(isRowChecked(index.row()) ? Qt::Checked : Qt::Unchecked);
    case PayloadRole:
      return QVariant::fromValue(row.payload);
    default:
      return {};
  }
}

bool CheckListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !checkIndex(index, CheckIndexOption::IndexIsValid) || index.column() != 0) {
    return false;
  }
  const bool checked = value.toInt() == Qt::Checked;
  // A click that leaves the state as it was emits nothing.
  if (checked == isRowChecked(index.row())) return true;
  setRowChecked(index.row(), checked);
  // The signal comes after the box and the views are up to date.
  emit rowCheckToggled(index.row(), checked);
  return true;
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex& index) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant CheckListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size()) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole) return columns_[section];
  if (role == Qt::CheckStateRole && section == 0) {
    return static_cast<int>(headerChecked() ? Qt::Checked : Qt::Unchecked);
  }
  return {};
}

bool CheckListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || section != 0 || role != Qt::CheckStateRole || columns_.isEmpty()) {
    return false;
  }
  // clickHeader flips the box, so it runs only when the asked state differs; asking for the
  // current state changes nothing.
  if ((value.toInt() == Qt::Checked) != headerChecked()) clickHeader();
  return true;
}

void CheckListModel::rowCheckChanged(std::size_t row, bool) {
  const int at = static_cast<int>(row);
  // Rows 7, then 3, then 9 leave the range 3 to 9.
  firstChangedRow_ = firstChangedRow_ < 0 ? at : std::min(firstChangedRow_, at);
  lastChangedRow_ = std::max(lastChangedRow_, at);
}

void CheckListModel::headerCheckChanged(bool) { headerChanged_ = true; }

void CheckListModel::reportChanges() {
  if (firstChangedRow_ >= 0) {
    const int first = std::exchange(firstChangedRow_, -1);
    const int last = std::exchange(lastChangedRow_, -1);
    // One signal covers the whole range, rows between the changed ones included.
    emit dataChanged(index(first, 0), index(last, 0), {Qt::CheckStateRole});
  }
  // The header is told only while there is a first column to carry its box.
  if (std::exchange(headerChanged_, false) && !columns_.isEmpty()) emit headerDataChanged(Qt::Horizontal, 0, 0);
}

}  // namespace quorvel
