/*
 * Sets one column to the viewport's width minus the other visible columns, never below floor_. fit
 * runs again on viewport resizes, on resizes of other sections and when the section count changes.
 * fitting_ keeps fit from running again while it is setting the width.
 */
#include "ui/qt/SpareWidthColumn.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

namespace quorvel {

SpareWidthColumn::SpareWidthColumn(QTableView& view, int column, int floor)
    : QObject(&view), view_(view), column_(column), floor_(floor) {
  QHeaderView* header = view.horizontalHeader();
  // With Interactive mode and no stretched last section, only setColumnWidth decides the column's
  // width.
  header->setSectionResizeMode(column, QHeaderView::Interactive);
  header->setStretchLastSection(false);
  view.viewport()->installEventFilter(this);
  connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int) {
    // The column's own resizes are skipped, since fit makes them.
    if (section != column_) fit();
  });
  connect(header, &QHeaderView::sectionCountChanged, this, &SpareWidthColumn::fit);
}

void SpareWidthColumn::fit() {
  if (fitting_) return;
  fitting_ = true;
  const QHeaderView* header = view_.horizontalHeader();
  int others = 0;
  for (int section = 0; section < header->count(); ++section)
    if (section != column_ && !header->isSectionHidden(section)) others += header->sectionSize(section);
  // With a 600-pixel viewport, 420 for the others and a floor of 200, the column gets 200; in a
  // 900-pixel viewport it gets 480.
  view_.setColumnWidth(column_, std::max(floor_, view_.viewport()->width() - others));
  fitting_ = false;
}

bool SpareWidthColumn::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_.viewport() && event->type() == QEvent::Resize) fit();
  // The event is only watched, never consumed.
  return QObject::eventFilter(watched, event);
}

}  // namespace quorvel
