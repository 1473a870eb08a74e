#pragma once

#include "engine/DataReader.h"
#include "session/SessionExecutor.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class TConvertSession;
class TLogger;
class TMongoReader;
class TUniDBWriter;
class Variant;
struct TIdRange;

// How a command-line run reads a collection too large for one go: in _id
// ranges (one of them, or several at once), resumed from a checkpoint, and
// checked against the table afterwards.
struct TLargeRunOptions {
  int Partition = 0;  // the range to run, from 1; 0: all of them
  int Partitions = 0; // how many ranges; 0: none
  int Parallel = 1;   // ranges run at once
  bool Resume = false;
  QString CheckpointFile; // empty: the default place
  enum class TVerify { Off, On, Only } Verify = TVerify::Off;

  bool Any() const { return Partitions > 0 || Parallel > 1 || Resume || Verify != TVerify::Off; }
  // "K/N", or empty without partitions.
  QString PartitionText() const;

  // From the keys partition=, parallel=, resume=, checkpoint= and verify=,
  // and the session's Parallel= and Resume= of [Convert] (the keys win);
  // none when a value is wrong (error says why).
  static std::optional<TLargeRunOptions> Read(const QStringList &arguments, const QString &sessionFile, QString &error);
};

// The checkpoint file of a run: after each commit, per item (and range),
// the last _id whose document is settled and the rows written and failed
// so far. It is written next to itself and renamed over the old one.
class TCheckpointFile {
public:
  // The file a run keeps: the one named, else next to the log file, else
  // under $XDG_STATE_HOME/quorvane; a partition's has its number in the name.
  static QString PathFor(const TLargeRunOptions &options, const QString &sessionFile, const QString &logFile);

  explicit TCheckpointFile(QString path) : path_(std::move(path)) {}
  // Reads the file (an absent one is empty); raises for one that is unreadable.
  void Load();
  void Save();
  void Remove();
  QJsonObject Entry(const QString &key) const;
  void SetEntry(const QString &key, const QJsonObject &entry);
  bool IsEmpty() const { return items_.isEmpty(); }
  const QString &Path() const { return path_; }

private:
  QString path_;
  QJsonObject items_;
};

// The large-run side of a session run: before each item it computes the
// ranges and sets the reader on the item's range and after the checkpoint,
// records each commit, and after the item checks the table when asked.
class TLargeRun : public TItemRunHooks {
public:
  TLargeRun(TLargeRunOptions options, TConvertSession &session, const QString &sessionFile, const QString &logFile,
            TLogger &log);

  bool BeforeItem(int index, TGridDataConverter &converter) override;
  void AfterItem(int index, TGridDataConverter &converter, bool completed) override;
  void AfterRun(bool finished) override;
  // Whether a check found the table unlike the collection.
  bool Differs() const { return differs_; }
  // Lines for the run's output (the outputer shows them).
  std::function<void(const QString &)> Output;

private:
  QString ItemKey(int index) const;
  TMongoReader &Reader() const;
  TUniDBWriter &Writer() const;
  // The column the _id goes to; empty when it goes nowhere.
  QString IdColumn() const;
  // Of the documents after an _id, those whose _id the table holds (as
  // IdToBytes).
  QSet<QByteArray> InTableAfter(const Variant &after);
  void Checkpoint(int recNo, int64_t written, int64_t failed);
  // Compares the documents of the item's query and range with the table.
  void Verify();

  TLargeRunOptions options_;
  TConvertSession &session_;
  QString sessionFile_;
  TLogger &log_;
  std::optional<TCheckpointFile> checkpoint_;
  QString sessionHash_;
  std::unique_ptr<TRecordKeys> keys_;
  QString key_;         // the item's entry
  QJsonObject entry_;   // as it stands
  int64_t written_ = 0; // rows of earlier runs of the item
  int64_t failed_ = 0;
  bool differs_ = false;
  bool allDone_ = true;
};

// "12000 rows, 5000 rows/s, 40 %, 0:00:06 left, 2 failed": how far a run
// is (the share and the time left where the total is known or estimated).
QString ProgressText(int64_t rows, int64_t total, int64_t elapsedMs, int64_t failed);
} // namespace quorvane
