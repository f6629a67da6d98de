/*
 * Qt tests for the check-box list model, its header view with a box in section 0, its sorting
 * proxy and its wiring to the tree model. Each test builds a CheckListModel over three column
 * titles, fills it through addRow, and checks data by role, the signals emitted and, where a view
 * is needed, real mouse clicks on a shown QTableView. The header's state is read through
 * headerData with CheckStateRole on section 0, a row's through column 0's CheckStateRole.
 * QTEST_MAIN runs each private slot as one test.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "ui/qt/CheckHeaderView.h"
#include "ui/qt/CheckListModel.h"
#include "ui/qt/CheckTreeModel.h"
#include "ui/qt/SortedCheckList.h"

using quorvel::CheckHeaderView;
using quorvel::CheckListModel;
using quorvel::CheckListRow;
using quorvel::CheckTreeItem;
using quorvel::CheckTreeModel;

namespace {

// Three titles, so each model here has three columns whatever its rows supply.
const QStringList kColumns = {"File(s) List", "Creation Time", "Size"};

Qt::CheckState stateOf(const QModelIndex& index) {
  // A missing value converts to 0, which reads as Qt::Unchecked; tests use isValid where absence
  // itself matters.
  return static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
}

Qt::CheckState headerStateOf(const CheckListModel& model) {
  return static_cast<Qt::CheckState>(model.headerData(0, Qt::Horizontal, Qt::CheckStateRole).toInt());
}

// Row i gets text in all three columns and payload i, so row 2's payload is 2.
void addFiles(CheckListModel& model, int count) {
  for (int i = 0; i < count; ++i) {
    model.addRow({{QStringLiteral("file%1.txt").arg(i), QStringLiteral("2020-01-01"), QStringLiteral("1 KB")},
                  {},
                  static_cast<quint64>(i)});
  }
}

}  // namespace

class CheckListModelTest : public QObject {
  Q_OBJECT

 private slots:
  void passesTheModelTester() {
    CheckListModel model(kColumns);
    // Created before any row, so every insertion, header click and clear below is checked against
    // the model invariants and fails the test where it breaks one.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    addFiles(model, 3);
    // A row with a single text: a row shorter than the column count.
    model.addRow({{QStringLiteral("short")}, {}, 9}, true);
    model.clickHeader();
    model.clear();
    addFiles(model, 1);
  }

  void rowsShowTheCallersColumns() {
    CheckListModel model(kColumns);
    addFiles(model, 2);
    model.addRow({{QStringLiteral("short")}, {}, 7});
    // The column count comes from the titles, not from the rows.
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Creation Time"));
    QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("1 KB"));
    // Cells a short row leaves out read as empty strings.
    QCOMPARE(model.index(2, 1).data().toString(), QString());
    QCOMPARE(model.payload(2), quint64{7});
    // Only column 0 is checkable; other cells and other header sections give no check state at
    // all.
    QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable));
    QVERIFY(!model.index(0, 1).data(Qt::CheckStateRole).isValid());
    QVERIFY(!model.headerData(1, Qt::Horizontal, Qt::CheckStateRole).isValid());
  }

  void theHeaderBoxChecksAndClearsEveryRow() {
    CheckListModel model(kColumns);
    addFiles(model, 4);
    QTableView view;
    // The view becomes the header's parent and deletes it.
    auto* header = new CheckHeaderView(Qt::Horizontal, &view);
    view.setHorizontalHeader(header);
    view.setModel(&model);
    view.show();
    // Clicks need the header laid out on screen, so checkBoxArea gives real coordinates.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(headerStateOf(model), Qt::Unchecked);

    QSignalSpy dataChanged(&model, &CheckListModel::dataChanged);
    QSignalSpy headerChanged(&model, &CheckListModel::headerDataChanged);
    QSignalSpy rowToggled(&model, &CheckListModel::rowCheckToggled);
    const QPoint inFirstSection = header->checkBoxArea(0).center();
    // The first click checks all four rows, the second clears them; each is one dataChanged
    // spanning rows 0 to 3 of column 0 plus one headerDataChanged, not one signal per row.
    for (const Qt::CheckState expected : {Qt::Checked, Qt::Unchecked}) {
      dataChanged.clear();
      headerChanged.clear();
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inFirstSection);
      QCOMPARE(headerStateOf(model), expected);
      for (int row = 0; row < 4; ++row) QCOMPARE(stateOf(model.index(row, 0)), expected);
      QCOMPARE(dataChanged.size(), 1);
      QCOMPARE(dataChanged[0][0].value<QModelIndex>(), model.index(0, 0));
      QCOMPARE(dataChanged[0][1].value<QModelIndex>(), model.index(3, 0));
      QCOMPARE(headerChanged.size(), 1);
    }
    // rowCheckToggled reports only a single row's box changed through setData, never the header's
    // bulk change.
    QCOMPARE(rowToggled.size(), 0);

    // Other sections carry no box and change nothing.
    QVERIFY(header->checkBoxArea(1).isEmpty());
    // 5 pixels into section 1, at mid height, hits its title; the header state must not move.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    QCOMPARE(headerStateOf(model), Qt::Unchecked);
  }

  // A click on a column's title sorts by it, numbers and times by value; the
  // boxes stay with their rows and the header's box is not touched.
  void clickingATitleSortsByTheRowsKeys() {
    CheckListModel model(kColumns);
    // Size texts that would sort wrongly as strings ("900 Bytes" after "2.00 KB"), paired with
    // byte counts that sort rightly.
    const struct {
      const char* name;
      const char* size;
      qint64 bytes;
    } files[] = {{"b.txt", "2.00 KB", 2048}, {"A.txt", "900 Bytes", 900}, {"c.txt", "1.00 MB", 1048576}};
    for (const auto& f : files) {
      CheckListRow row;
      row.texts = {f.name, "", f.size};
      // Only the size column gets a sort key; the name column sorts by its text.
      row.sortKeys = {QVariant(), QVariant(), f.bytes};
      row.payload = static_cast<quint64>(f.bytes);
      model.addRow(row);
    }
    // b.txt is checked before any sort, so its box can be followed through the reordering.
    model.setRowChecked(0, true);  // b.txt
    quorvel::SortedCheckList sorted(model);
    QTableView view;
    auto* header = new CheckHeaderView(Qt::Horizontal, &view);
    view.setHorizontalHeader(header);
    view.setModel(&sorted);
    // Indicator section -1 makes enabling sorting keep the source order; without it the view would
    // sort at once by the indicator's section.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    view.setSortingEnabled(true);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto column = [&](int c) {
      QStringList texts;
      for (int row = 0; row < sorted.rowCount(); ++row) texts << sorted.index(row, c).data().toString();
      return texts;
    };
    QCOMPARE(column(0), (QStringList{"b.txt", "A.txt", "c.txt"}));  // as added until a click

    // Clicks near a section's right edge, so in section 0 the click sorts instead of toggling the
    // header box, as the later header-state check confirms.
    const auto clickTitle = [&](int section) {
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) - 8,
                               header->height() / 2));
    };
    clickTitle(2);
    QCOMPARE(column(0), (QStringList{"A.txt", "b.txt", "c.txt"}));  // "900 Bytes" < "2.00 KB" < "1.00 MB"
    // A second click on the same title reverses the order.
    clickTitle(2);
    QCOMPARE(column(0), (QStringList{"c.txt", "b.txt", "A.txt"}));
    clickTitle(0);
    QCOMPARE(column(0), (QStringList{"A.txt", "b.txt", "c.txt"}));  // names without regard to case
    QCOMPARE(headerStateOf(model), Qt::Unchecked);
    // b.txt now shows in view row 1 yet keeps its checked box, payload 2048 and list row 0, so
    // code maps view rows back through listRow or payload, never by position.
    QCOMPARE(stateOf(sorted.index(1, 0)), Qt::Checked);
    QCOMPARE(sorted.payload(sorted.index(1, 0)), quint64{2048});
    QCOMPARE(sorted.listRow(sorted.index(1, 0)), 0);
  }

  // Column tooltips come first, the row's own after them; deleted rows are red.
  void tooltipsAndDeletedRows() {
    // Column 0 and 1 get their own tooltip with the row's after it on a new line; column 2 has
    // none and shows the row's alone; a row with neither has no tooltip.
    CheckListModel model(kColumns);
    CheckListRow row;
    row.texts = {"a-long-name.txt", "01/02/2020  10:00 AM", "1 KB"};
    row.toolTips = {"a-long-name.txt", "2020-01-02T10:00:07Z"};
    row.toolTip = "Deleted file";
    row.deleted = true;
    model.addRow(row);
    model.addRow({{"live.txt"}, {}, 2});
    QCOMPARE(model.index(0, 0).data(Qt::ToolTipRole).toString(), QString("a-long-name.txt\nDeleted file"));
    QCOMPARE(model.index(0, 1).data(Qt::ToolTipRole).toString(), QString("2020-01-02T10:00:07Z\nDeleted file"));
    QCOMPARE(model.index(0, 2).data(Qt::ToolTipRole).toString(), QString("Deleted file"));
    QVERIFY(!model.index(1, 0).data(Qt::ToolTipRole).isValid());
    // A deleted row is drawn pure red; a live row leaves the foreground to the view.
    QCOMPARE(model.index(0, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    QVERIFY(!model.index(1, 0).data(Qt::ForegroundRole).isValid());
  }

  void aRowsBoxIsReportedAndMovesTheHeader() {
    CheckListModel model(kColumns);
    addFiles(model, 2);
    QSignalSpy rowToggled(&model, &CheckListModel::rowCheckToggled);
    // Checking one of two rows leaves the header Unchecked: it reads Checked only when every row
    // is, never PartiallyChecked.
    QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(headerStateOf(model), Qt::Unchecked);
    QVERIFY(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(headerStateOf(model), Qt::Checked);
    QVERIFY(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(headerStateOf(model), Qt::Unchecked);
    // A check on a non-checkable column is refused and emits nothing.
    QVERIFY(!model.setData(model.index(0, 1), Qt::Checked, Qt::CheckStateRole));
    // Three accepted changes, three signals, each with the row and the new state as a bool.
    QCOMPARE(rowToggled.size(), 3);
    QCOMPARE(rowToggled[0], (QList<QVariant>{1, true}));
    QCOMPARE(rowToggled[2], (QList<QVariant>{0, false}));

    // The caller's own changes are not reported as clicks.
    model.setRowChecked(0, true);
    QCOMPARE(rowToggled.size(), 3);
    QCOMPARE(headerStateOf(model), Qt::Checked);
  }

  // The screen's wiring: a row's box passed on to the row's tree item.
  void rowBoxesPassedOnCompleteTheirFolder() {
    CheckTreeModel tree;
    const QModelIndex folder = tree.appendItem({}, CheckTreeItem{QStringLiteral("docs"), {}, false, 0, false});
    CheckListModel list(kColumns);
    for (int i = 0; i < 2; ++i) {
      const QModelIndex file =
          tree.appendItem(folder, CheckTreeItem{QStringLiteral("f%1").arg(i), {}, false, 0, false});
      // Each list row's payload is the tree item's id, which the handler below turns back into a
      // tree index.
      list.addRow({{file.data().toString()}, {}, tree.itemId(file)});
    }
    // With the tree as context object, the connection ends if the tree is destroyed first.
    connect(&list, &CheckListModel::rowCheckToggled, &tree, [&](int row, bool checked) {
      tree.applyCheck(tree.indexOf(static_cast<quorvel::CheckItemId>(list.payload(row))), checked);
    });
    QVERIFY(list.setData(list.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    // One of two children checked makes the folder partial, both make it checked, and the list's
    // header follows only the list's own rows.
    QCOMPARE(stateOf(folder), Qt::PartiallyChecked);
    QVERIFY(list.setData(list.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(stateOf(folder), Qt::Checked);
    QCOMPARE(headerStateOf(list), Qt::Checked);
  }
};

QTEST_MAIN(CheckListModelTest)
#include "CheckListModelTest.moc"
