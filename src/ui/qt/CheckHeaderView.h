#pragma once
// A header that draws a check box in every section whose header data has a
// Qt::CheckStateRole value, and flips it through setHeaderData on a click on
// the box. A click elsewhere in the section is a header's usual click (it
// sorts where the view sorts).
#include <QHeaderView>

namespace quorvel {

class CheckHeaderView : public QHeaderView {
  Q_OBJECT
 public:
  explicit CheckHeaderView(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

  // Where a section's box is, in viewport coordinates; empty without one.
  QRect checkBoxArea(int logicalIndex) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
  QSize sectionSizeFromContents(int logicalIndex) const override;

 private:
  QVariant checkState(int logicalIndex) const;
  void toggleCheck(int logicalIndex);
  QPixmap checkBoxPicture(bool checked) const;

  bool boxPressed_ = false;  // the press flipped a box: its release sorts nothing
};

}  // namespace quorvel
