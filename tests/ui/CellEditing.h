#pragma once

#include <QAccessible>
#include <QComboBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvane::test {

// Chooses a text in a grid cell as a user does: the cell's drop-down
// opened, the entry picked (or typed, where the drop-down takes any text),
// Enter.
inline void ChooseInCell(QTableWidget *grid, int row, int column, const QString &text) {
  const QModelIndex index = grid->model()->index(row, column);
  grid->setCurrentIndex(index);
  grid->edit(index);
  auto *combo = qobject_cast<QComboBox *>(grid->indexWidget(index));
  ASSERT_NE(combo, nullptr) << "no drop-down in cell " << row << "," << column;
  const int at = combo->findText(text);
  if (at >= 0)
    combo->setCurrentIndex(at);
  else if (combo->isEditable())
    combo->setCurrentText(text);
  else
    FAIL() << text.toStdString() << " is not among the choices";
  QTest::keyClick(combo, Qt::Key_Return);
  // The view commits and closes the editor on its next round of events.
  EXPECT_TRUE(QTest::qWaitFor([&] { return grid->indexWidget(index) == nullptr; }, 2000))
      << "the cell's editor stays open";
}
inline QString CellText(const QTableWidget *grid, int row, int column) {
  const QTableWidgetItem *item = grid->item(row, column);
  return item != nullptr ? item->text() : QString();
}

// What a screen reader reads in a grid cell.
inline QString CellReads(QTableWidget *grid, int row, int column) {
  QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
  QAccessibleInterface *cell =
      table != nullptr && table->tableInterface() != nullptr ? table->tableInterface()->cellAt(row, column) : nullptr;
  return cell != nullptr ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
}

// Every cell of a grid that shows a text reads as that text.
inline void ExpectCellsReadAsShown(QTableWidget *grid) {
  for (int row = 0; row < grid->rowCount(); ++row)
    for (int column = 0; column < grid->columnCount(); ++column)
      if (!grid->isColumnHidden(column)) {
        EXPECT_EQ(CellReads(grid, row, column), CellText(grid, row, column))
            << grid->objectName().toStdString() << " " << row << "," << column;
      }
}

} // namespace quorvane::test
