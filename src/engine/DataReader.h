#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace quorvane {

// The keys of records a reader read, by record number, for a run that
// records how far it got: the reader adds them as it reads (on a thread of
// its own, maybe), the run takes the key of the last record it has settled.
class TRecordKeys {
public:
  void Add(int recNo, QByteArray key) {
    std::lock_guard lock(mutex_);
    keys_.emplace_back(recNo, std::move(key));
  }
  // The key of the last record at or before recNo that has one (empty:
  // none); the keys before it are dropped.
  QByteArray TakeUpTo(int recNo) {
    std::lock_guard lock(mutex_);
    while (keys_.size() > 1 && keys_[1].first <= recNo)
      keys_.pop_front();
    if (keys_.empty() || keys_.front().first > recNo)
      return last_;
    last_ = keys_.front().second;
    return last_;
  }

private:
  std::mutex mutex_;
  std::deque<std::pair<int, QByteArray>> keys_;
  QByteArray last_;
};

// A value a reader hands over as it is, beside its text: a whole number, a
// double whose text is plain (a sign, digits and a decimal point) and the
// shortest that reads back the same double, or a boolean (its text "true" or
// "false", its number in integer). Text gives exactly the text the reader
// gives for the value.
struct TCell {
  enum Kind : char { None, Integer, Float, Boolean } kind = None;
  // The double's text: the general format of the old toolkits (false) or
  // the shortest form of the C++ library (true).
  bool shortestFloat = false;
  qlonglong integer = 0;
  double real = 0;

  QString Text() const;
  // The plain text of a double in the chosen form written to out (room for
  // 40), its length; 0 where the text is not plain (an exponent, NaN, an
  // infinity).
  static int PlainFloatText(double value, bool shortest, char *out);
};

// A cursor over numbered records whose columns are numbered from 0 and whose
// values are text. Records are numbered from 1; RecNo is 0 before the reader
// is opened.
class TDataReader {
public:
  TDataReader() = default;
  TDataReader(const TDataReader &) = delete;
  TDataReader &operator=(const TDataReader &) = delete;
  virtual ~TDataReader() = default;

  virtual int RecNo() const { return recNo_; }
  // " Row " + RecNo, for error texts.
  virtual QString PositionText() const;
  // Whether PositionText is " Row " + RecNo, as here: a reader whose
  // position says more answers false.
  virtual bool PositionIsRowNumber() const { return true; }
  virtual bool HasHeaderRow() const { return hasHeaderRow_; }
  virtual QString ClassDescription() const;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void Reopen() { Open(); }
  virtual void OpenFirst(int count);
  virtual void GotoIndex(int recNo) = 0;
  virtual bool HasRecord() const = 0;
  virtual void Next() = 0;
  virtual QString ColumnName(int index) const = 0;
  virtual QString ColumnValue(int index) = 0;
  virtual QString FilteredValue(int index) { return ColumnValue(index); }
  // The value of a column: in cell, true, where the reader holds a number
  // whose text is the filtered value; else its filtered value in text.
  virtual bool CellValue(int index, TCell &, QString &text) {
    text = FilteredValue(index);
    return false;
  }
  // The number of records the reader delivers; -1 when unknown, in which
  // case the caller reads until HasRecord turns false.
  virtual int RecordCount() const = 0;
  virtual int ColumnCount() const = 0;
  virtual bool IsForwardOnly() const { return false; }
  virtual QString Description() const = 0;
  virtual QString BadFileName() const = 0;
  // The number of records to show progress against. It may be inexact (a
  // server's count taken before reading) and never ends a read; -1 when
  // there is no estimate.
  virtual int EstimatedRecordCount() const { return RecordCount(); }

  // The class name the descriptions show.
  virtual QString ClassName() const = 0;

protected:
  void SetRecNo(int recNo) { recNo_ = recNo; }
  void SetHasHeaderRow(bool on) { hasHeaderRow_ = on; }

private:
  bool hasHeaderRow_ = false;
  int recNo_ = 0;
};

// Forwards every operation to an inner reader it does not own.
class TFilterDataReader : public TDataReader {
public:
  explicit TFilterDataReader(TDataReader &inner) : inner_(inner) {}

  int RecNo() const override { return inner_.RecNo(); }
  QString PositionText() const override { return inner_.PositionText(); }
  bool PositionIsRowNumber() const override { return inner_.PositionIsRowNumber(); }
  bool HasHeaderRow() const override { return inner_.HasHeaderRow(); }
  QString ClassDescription() const override;
  void Open() override { inner_.Open(); }
  void Close() override { inner_.Close(); }
  void GotoIndex(int recNo) override { inner_.GotoIndex(recNo); }
  bool HasRecord() const override { return inner_.HasRecord(); }
  void Next() override { inner_.Next(); }
  QString ColumnName(int index) const override { return inner_.ColumnName(index); }
  QString ColumnValue(int index) override { return inner_.ColumnValue(index); }
  QString FilteredValue(int index) override { return inner_.FilteredValue(index); }
  bool CellValue(int index, TCell &cell, QString &text) override { return inner_.CellValue(index, cell, text); }
  int RecordCount() const override { return inner_.RecordCount(); }
  int ColumnCount() const override { return inner_.ColumnCount(); }
  QString Description() const override { return inner_.Description(); }
  QString BadFileName() const override { return inner_.BadFileName(); }
  int EstimatedRecordCount() const override { return inner_.EstimatedRecordCount(); }
  QString ClassName() const override { return QStringLiteral("TFilterDataReader"); }

protected:
  TDataReader &Inner() const { return inner_; }

private:
  TDataReader &inner_;
};

// Shows a chosen subset of the inner reader's columns in a chosen order.
// Entry i of the list is the inner column shown as column i, or "-1" for a
// column the source does not have (empty name and values).
class TPartColumnDataReader : public TFilterDataReader {
public:
  TPartColumnDataReader(TDataReader &inner, const QStringList &indexes) : TFilterDataReader(inner), indexes_(indexes) {}

  QString ColumnName(int index) const override;
  QString ColumnValue(int index) override;
  QString FilteredValue(int index) override;
  bool CellValue(int index, TCell &cell, QString &text) override;
  int ColumnCount() const override { return static_cast<int>(indexes_.size()); }
  QString ClassName() const override { return QStringLiteral("TPartColumnDataReader"); }

private:
  int InnerIndex(int index) const;

  const QStringList &indexes_;
};

// Skips the records before `first` (an inner record number) and shows at
// most `maximum` records from there, numbered from 1.
class TPartRowDataReader : public TFilterDataReader {
public:
  TPartRowDataReader(TDataReader &inner, int first, int maximum)
      : TFilterDataReader(inner), first_(first), maximum_(maximum) {}

  int RecNo() const override { return Inner().RecNo() - first_ + 1; }
  // Opens the inner reader and moves it to the window's first record.
  void Open() override;
  void GotoIndex(int recNo) override { Inner().GotoIndex(recNo + first_ - 1); }
  bool HasRecord() const override;
  int RecordCount() const override;
  int EstimatedRecordCount() const override;
  QString ClassName() const override { return QStringLiteral("TPartRowDataReader"); }

private:
  int first_;
  int maximum_;
};

// Holds the current column window of one source.
class TPartColumnDataReaderAdapter {
public:
  // Replaces the window held with a new one over reader; the list must
  // outlive the window.
  TDataReader &Wrap(TDataReader &reader, const QStringList &indexes);

private:
  std::unique_ptr<TPartColumnDataReader> window_;
};

} // namespace quorvane
