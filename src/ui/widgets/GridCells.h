#pragma once

#include <QString>

#include <initializer_list>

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
// Lays a grid's columns out to fit the grid: the stretching ones share the
// width, every other one takes the width of what it shows; no cell wraps.
void FitColumns(QTableWidget *grid, std::initializer_list<int> stretching);

// Chooses `text` in a drop-down: its entry, the text itself where the
// drop-down takes any text, or nothing.
void SelectText(QComboBox *combo, const QString &text);

} // namespace quorvane
