#pragma once
// A one-line label for texts of any length (status lines with long paths):
// it never asks for more width than its layout gives, so a long text cannot
// widen the window; what does not fit is elided in the middle and the whole
// text is its tooltip. text() stays the whole text.
#include <QLabel>

class ElidingLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidingLabel(QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};
