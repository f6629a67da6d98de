/*
 * Draws each section's check box as that section's icon, painted by the style, and turns a left
 * press inside the box into a flip of the model's header check state. The state is only read and
 * written through headerData and setHeaderData with Qt::CheckStateRole, so the model keeps it. A
 * press on a box sets boxPressed_, and the matching release is swallowed so the header does not
 * also treat the click as a sort.
 */
#include "ui/qt/CheckHeaderView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <algorithm>
#include <utility>

namespace quorvel {

CheckHeaderView::CheckHeaderView(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent) {
  // Without clickable sections the header gets no presses to test against the box.
  setSectionsClickable(true);
}

QRect CheckHeaderView::checkBoxArea(int logicalIndex) const {
  // There is no box on a vertical header, on a hidden section, or where the model gives no check
  // state.
  if (orientation() != Qt::Horizontal || !checkState(logicalIndex).isValid() || isSectionHidden(logicalIndex)) return {};
  const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
  const int width = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
  // The box is drawn as the section's icon, at its left; a margin either side is forgiven.
  return QRect(sectionViewportPosition(logicalIndex), 0, std::min(sectionSize(logicalIndex), 2 * margin + width + 2),
               height());
}

void CheckHeaderView::mousePressEvent(QMouseEvent* event) {
  // logicalIndexAt gives -1 past the last section, which the test below rejects.
  const int section = logicalIndexAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && section >= 0 &&
      checkBoxArea(section).contains(event->position().toPoint())) {
    boxPressed_ = true;
    toggleCheck(section);
    event->accept();
    return;
  }
  // Presses outside a box keep the header's usual behaviour.
  QHeaderView::mousePressEvent(event);
}

void CheckHeaderView::mouseReleaseEvent(QMouseEvent* event) {
  // exchange clears the flag as it reads it, so only the one release after a box press is
  // swallowed.
  if (std::exchange(boxPressed_, false)) {
    event->accept();
    return;
  }
  QHeaderView::mouseReleaseEvent(event);
}

QVariant CheckHeaderView::checkState(int logicalIndex) const {
  // Without a model the state is invalid, so no box is drawn or flipped.
  return model() ? model()->headerData(logicalIndex, orientation(), Qt::CheckStateRole) : QVariant();
}

void CheckHeaderView::toggleCheck(int logicalIndex) {
  const QVariant state = checkState(logicalIndex);
  if (!state.isValid()) return;
  // Any state other than Checked, partial included, flips to Checked.
  const Qt::CheckState next = state.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
  model()->setHeaderData(logicalIndex, orientation(), static_cast<int>(next), Qt::CheckStateRole);
}

// The box goes where the section's icon would, so the label makes room for it.
void CheckHeaderView::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
  QHeaderView::initStyleOptionForIndex(option, logicalIndex);
  const QVariant state = checkState(logicalIndex);
  if (!state.isValid()) return;
  option->icon = QIcon(checkBoxPicture(state.toInt() == Qt::Checked));
  option->iconAlignment = Qt::AlignLeft | Qt::AlignVCenter;
}

QSize CheckHeaderView::sectionSizeFromContents(int logicalIndex) const {
  QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
  if (checkState(logicalIndex).isValid()) {
    // Widens the section by the indicator and 4 pixels: a 13-pixel indicator adds 17.
    size.rwidth() += style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + 4;
  }
  return size;
}

QPixmap CheckHeaderView::checkBoxPicture(bool checked) const {
  const int width = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
  const int height = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
  const qreal ratio = devicePixelRatioF();
  QPixmap picture(QSize(width, height) * ratio);
  // The pixmap is made at device pixels, for example 26 by 26 for a 13-pixel box at ratio 2, and
  // keeps its logical size.
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  QStyleOptionButton box;
  box.initFrom(this);
  box.rect = QRect(0, 0, width, height);
  // From initFrom only the enabled bit is kept; the box shows on or off and nothing else of the
  // widget's state.
  box.state = (box.state & QStyle::State_Enabled) | (checked ? QStyle::State_On : QStyle::State_Off);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, this);
  return picture;
}

}  // namespace quorvel
