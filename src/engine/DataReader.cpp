/*
 * Wraps readers to show a window of another reader's columns or rows, and turns numeric cells into
 * text. TPartColumnDataReader maps each shown column through its index list to an inner column.
 * TPartRowDataReader shifts record numbers so the window starts at 1 and cuts it off after its
 * maximum. TCell::Text gives the text a reader hands over beside a number.
 */
#include "engine/DataReader.h"

#include "platform/FloatFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorvane {

namespace {

// The records left of `count` after skipping to `first`, at most `maximum`;
// -1 stays unknown.
int WindowCount(int count, int first, int maximum) {
  // A window of zero or fewer records is empty even when the inner count is unknown.
  if (maximum <= 0)
    return 0;
  if (count < 0)
    return -1;
  // With count 100, first 11 and maximum 50, 90 records remain and 50 are shown; with first 101
  // none remain, and the clamp keeps the result at 0.
  return std::clamp(count - first + 1, 0, maximum);
}

} // namespace

QString TDataReader::PositionText() const { return QStringLiteral(" Row ") + QString::number(RecNo()); }

QString TDataReader::ClassDescription() const {
  return QStringLiteral("DataReader class ") + ClassName() + QStringLiteral("\r\n Desc: ") + Description();
}

void TDataReader::OpenFirst(int) { Open(); }

QString TFilterDataReader::ClassDescription() const {
  return QStringLiteral("FilterDataReader class ") + ClassName() + QStringLiteral("\r\n ") + inner_.ClassDescription();
}

int TPartColumnDataReader::InnerIndex(int index) const {
  // An index outside the list, an entry that is not a number, and the entry "-1" all give -1, so
  // the column reads as an empty name and empty values.
  if (index < 0 || index >= indexes_.size())
    return -1;
  bool ok = false;
  const int k = indexes_[index].toInt(&ok);
  return ok ? k : -1;
}

QString TPartColumnDataReader::ColumnName(int index) const {
  const int k = InnerIndex(index);
  return k < 0 ? QString() : Inner().ColumnName(k);
}

QString TPartColumnDataReader::ColumnValue(int index) {
  const int k = InnerIndex(index);
  return k < 0 ? QString() : Inner().ColumnValue(k);
}

QString TPartColumnDataReader::FilteredValue(int index) {
  const int k = InnerIndex(index);
  return k < 0 ? QString() : Inner().FilteredValue(k);
}

bool TPartColumnDataReader::CellValue(int index, TCell &cell, QString &text) {
  const int k = InnerIndex(index);
  if (k >= 0)
    return Inner().CellValue(k, cell, text);
  // With no inner column, no cell is filled and the text is left empty.
  text.clear();
  return false;
}

QString TCell::Text() const {
  if (kind == Integer)
    return QString::number(integer);
  if (kind == Float) {
    char text[40];
    // A double whose text is not plain yields length 0, so Text returns an empty string for it.
    return QString::fromLatin1(text, PlainFloatText(real, shortestFloat, text));
  }
  if (kind == Boolean)
    return integer != 0 ? QStringLiteral("true") : QStringLiteral("false");
  return {};
}

int TCell::PlainFloatText(double value, bool shortest, char *out) {
  // NaN and the infinities give 0 before any text is written.
  if (!std::isfinite(value))
    return 0;
  int n = 0;
  if (shortest)
    n = static_cast<int>(std::to_chars(out, out + 40, value).ptr - out);
  else
    n = FormatFloatGeneral(value, '.', out);
  const char *begin = out;
  // Only digits, '-' and '.' count as plain, so a text such as "1e+30" gives 0 and the value is
  // treated as having no plain text.
  return std::all_of(begin, begin + n, [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }) ? n : 0;
}

void TPartRowDataReader::Open() {
  Inner().Open();
  // A source that cannot count ahead (a query whose result fills its first
  // batch) still needs its leading records skipped before the first read.
  if (first_ > 1 && RecordCount() != 0)
    Inner().GotoIndex(first_);
}

bool TPartRowDataReader::HasRecord() const {
  // RecNo counts from the window's start, so with first 11 and maximum 50 the inner record 61 is
  // shown as 51 and ends the window.
  if (RecordCount() == 0 || RecNo() > maximum_)
    return false;
  return Inner().HasRecord();
}

int TPartRowDataReader::RecordCount() const { return WindowCount(Inner().RecordCount(), first_, maximum_); }

int TPartRowDataReader::EstimatedRecordCount() const {
  return WindowCount(Inner().EstimatedRecordCount(), first_, maximum_);
}

TDataReader &TPartColumnDataReaderAdapter::Wrap(TDataReader &reader, const QStringList &indexes) {
  // The old window is destroyed before the new one is built, so only one window over the source
  // exists at a time.
  window_.reset();
  window_ = std::make_unique<TPartColumnDataReader>(reader, indexes);
  return *window_;
}

} // namespace quorvane
