/*
 * Draws the label's text itself, fitted to the contents width, and gives zero as its width hint so
 * that only the layout sets the width. A tooltip with the full text appears only when that text is
 * wider than the contents.
 */
#include "ElidingLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // The Ignored horizontal policy lets the layout shrink the label to any width.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidingLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QSize ElidingLabel::sizeHint() const { return {0, QLabel::sizeHint().height()}; }

void ElidingLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  // Middle elision keeps both ends of a long path visible.
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
  style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

// The whole text over an elided one, unless a tooltip of its own was set.
bool ElidingLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    const bool elided = fontMetrics().horizontalAdvance(text()) > contentsRect().width();
    if (elided) QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    else QToolTip::hideText();
    // The event counts as handled in both cases, so QLabel shows no tooltip of its own.
    return true;
  }
  return QLabel::event(event);
}
