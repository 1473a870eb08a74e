#pragma once

#include "engine/BadFile.h"

#include <QString>

#include <memory>

namespace quorvane {

class TConvertMiscOptions;
class TConvertRowsSelectOptions;
class TDataReader;
class TDataWriter;
class TDestOptions;
class TGridDataConverter;
class TPartRowDataReader;
class TPrefetchDataReader;
class TSourceOptions;

// One pairing of a source item and a destination item, prepared for a run:
// the reader (with its column and row windows), the writer and the bad file.
class TConvertItem {
public:
  TConvertItem();
  ~TConvertItem();
  TConvertItem(const TConvertItem &) = delete;
  TConvertItem &operator=(const TConvertItem &) = delete;

  // Set by the session before every item (not owned).
  QString DestType = QStringLiteral("Table");
  TSourceOptions *SourceOptions = nullptr;
  TDestOptions *DestOptions = nullptr;
  TConvertRowsSelectOptions *RowsSelectOptions = nullptr;
  TConvertMiscOptions *MiscOptions = nullptr;
  bool MultiItem = false;

  // Reads the source's columns and sample, takes the reader and the writer
  // and applies the rows window. A skip past the end of the source raises
  // "Error: Skip rows (<n>) >= Total rows (<m>)" when the reader is opened,
  // also for a source that cannot count ahead.
  void Prepare();
  // Lets go of the reader and writer of the last Prepare, before their
  // options drop them.
  void Release();
  // Gives the prepared pairing to the converter. A later member of a
  // many-to-one set carries on the work of the members before it (a Replace
  // empties the table once, before the first member that reaches the loop).
  void ConfigConverter(TGridDataConverter &converter);
  // A session run starts: no member has written yet.
  void BeginSessionRun() { setWorkBegun_ = false; }
  // After the converter ran the item, whatever ended it.
  void AfterRun(const TGridDataConverter &converter);
  int ErrorsToAllow() const;
  bool ShouldConvert() const;

  TDataReader &Reader() const { return *reader_; }
  TDataWriter &Writer() const { return *writer_; }
  TBadFileCreator &BadFile() { return badFile_; }

private:
  void MatchColumnsByName();

  TDataReader *reader_ = nullptr;
  TDataWriter *writer_ = nullptr;
  std::unique_ptr<TPartRowDataReader> rows_;
  std::unique_ptr<TPrefetchDataReader> ahead_;
  TBadFileCreator badFile_;
  bool setWorkBegun_ = false;
};

} // namespace quorvane
