#pragma once

#include <QString>

class QComboBox;
class QTableWidget;
class QTableWidgetItem;

namespace quorvane {

// Cells of the windows' grids: check boxes, texts, and moving to a cell.

QTableWidgetItem *CheckItem(bool on);
QTableWidgetItem *TextItem(const QString &text, bool editable = false);
bool IsChecked(const QTableWidget *grid, int row, int column = 0);
void TickColumn(QTableWidget *grid, bool on, int column = 0);
void FocusRow(QTableWidget *grid, int row, int column);

// Chooses `text` in a drop-down: its entry, the text itself where the
// drop-down takes any text, or nothing.
void SelectText(QComboBox *combo, const QString &text);

} // namespace quorvane
