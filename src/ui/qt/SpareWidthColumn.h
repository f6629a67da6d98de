#pragma once
// Gives one column of a table the width the other columns leave, but never
// less than a floor: a narrow table scrolls sideways instead of cutting the
// column to a few letters (a header's Stretch mode would). Follows the view's
// resizing, the other columns' resizing and columns shown or hidden.
#include <QObject>

class QTableView;

namespace quorvel {

class SpareWidthColumn : public QObject {
  Q_OBJECT
 public:
  SpareWidthColumn(QTableView& view, int column, int floor);

  // Sets the column's width now.
  void fit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTableView& view_;
  int column_;
  int floor_;
  bool fitting_ = false;
};

}  // namespace quorvel
