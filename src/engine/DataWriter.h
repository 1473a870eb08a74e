#pragma once

#include "app/Object.h"
#include "engine/DataReader.h"
#include "engine/DateFormat.h"
#include "platform/Exception.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace quorvane {

// The destination is gone (its connection was lost): no further row can be
// written and the item fails. The row that met it is counted failed first.
class EDestinationLost : public Exception {
public:
  using Exception::Exception;
};

// More rows than the one being written failed (a commit the server refused
// takes the rows since the last commit with it): the writer's FailedRows
// holds every one of them, the current row included.
class ERowsFailed : public Exception {
public:
  using Exception::Exception;
};

class TTableStruct;

// Where the record loop hands its rows: column by column as text, a row at
// a time. Every writer keeps count, so that for a run the rows handed to
// Write are the rows written plus the rows failed, and the rows counted
// written are in the destination when the run ends.
class TDataWriter : public TObject {
public:
  virtual QStringList ColumnNames() const = 0;
  virtual void BeforeWork() {}
  virtual void AfterWork() {}
  virtual void NewRow() {}
  virtual void SetValue(int, const QString &) {}
  // A number as the reader holds it; the same as its text given to SetValue.
  virtual void SetCell(int index, const TCell &cell) { SetValue(index, cell.Text()); }
  virtual void Write() {}
  virtual bool IsBatchMode() const { return false; }
  virtual QString FailedRowsText() const { return {}; }
  virtual QString BatchErrorText() const { return {}; }
  virtual int FailedRowCount() const { return 0; }
  virtual void FlushBatch() {}
  virtual QString Description() const { return {}; }
  virtual bool NeedInitBySourceTableStruct() const { return true; }
  // Writes into a file (which an empty source may leave unmade).
  virtual bool WritesFile() const { return false; }
  virtual void InitBySourceTableStruct(TTableStruct &) {}
  virtual bool NeedReadSourceSample() const { return false; }
  virtual void ReadSourceSample(const TSampleRecords &) {}
  // The values of the rows of the last failed batch, for the bad file.
  virtual std::vector<QStringList> FailedRows() const { return {}; }
  // Columns of the destination may be widened during the run (Drift=widen).
  virtual bool WidensColumns() const { return false; }
  // Whether the values of the next row (not yet handed over) need wider
  // columns; the changes are kept for Widen.
  virtual bool NeedsWidening(const QStringList &) { return false; }
  // Alters the columns NeedsWidening found, once every row before is
  // committed (AfterWork), and starts writing again. A change the database
  // refused is not tried again; its message comes back (the row then goes
  // to the bad file). Raises when writing cannot start again.
  virtual QString Widen() { return {}; }
  // Ends a run that an error cut short: what is not committed is rolled
  // back (and counted failed), session settings are undone.
  virtual void Cleanup() {}

  // The run carries on the work of the run before it into the same
  // destination (a later member of a many-to-one set): nothing is emptied or
  // started afresh.
  void SetContinuing(bool continuing) { continuing_ = continuing; }
  bool Continuing() const { return continuing_; }

  // Rows of the run that are in the destination, and that failed.
  int64_t WrittenCount() const { return written_; }
  int64_t FailedCount() const { return failed_; }

  // "DataWriter class " + class name + CR LF + " Desc: " + Description.
  QString ClassDescription() const;

protected:
  int64_t written_ = 0;
  int64_t failed_ = 0;
  bool continuing_ = false;
};

} // namespace quorvane
