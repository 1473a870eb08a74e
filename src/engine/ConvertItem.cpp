#include "engine/ConvertItem.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "engine/ConvertOptions.h"
#include "engine/Converter.h"
#include "engine/DataReader.h"
#include "engine/DataWriter.h"
#include "engine/ItemMap.h"
#include "engine/PrefetchReader.h"
#include "engine/TableStruct.h"

namespace quorvane {

namespace {

QString SkipError(int skip, int total) {
  return QStringLiteral("Error: Skip rows (%1) >= Total rows (%2)").arg(skip).arg(total);
}

// The rows window of a session. The skip is checked when the source is
// opened: before that a reader may only know its sample's count. A source
// that cannot count ahead finds that the skip ran past its end by reading:
// the same error as for a source that could count.
class TSkipRowsDataReader : public TPartRowDataReader {
public:
  TSkipRowsDataReader(TDataReader &inner, int skip, int maximum)
      : TPartRowDataReader(inner, skip + 1, maximum), skip_(skip) {}

  void Open() override {
    Inner().Open();
    const int total = Inner().RecordCount();
    if (total == 0 || skip_ == 0)
      return;
    if (total > 0) {
      if (skip_ >= total)
        throw Exception(SkipError(skip_, total));
      Inner().GotoIndex(skip_ + 1);
      return;
    }
    // Step over the skipped records, counting them.
    int passed = 0;
    while (passed < skip_ && Inner().HasRecord()) {
      ++passed;
      try {
        Inner().Next();
      } catch (const ERecordReadError &) {
        // a record that cannot be read is skipped like any other
      }
    }
    if (!Inner().HasRecord())
      throw Exception(SkipError(skip_, passed));
  }
  QString ClassName() const override { return QStringLiteral("TSkipRowsDataReader"); }

private:
  int skip_;
};

void Step(const char *name) { TLog::Global().Debug(QString::fromLatin1(name)); }

} // namespace

TConvertItem::TConvertItem() = default;
TConvertItem::~TConvertItem() = default;

void TConvertItem::Release() {
  ahead_.reset();
  rows_.reset();
  reader_ = nullptr;
  writer_ = nullptr;
}

void TConvertItem::Prepare() {
  if (!SourceOptions || !DestOptions || !RowsSelectOptions || !MiscOptions)
    throw EInvalidOperation(QStringLiteral("The conversion item is not configured"));
  ahead_.reset();
  rows_.reset();
  TLog::GetLogger(QStringLiteral("cmdline")).Debug(QStringLiteral("SourceOptions.PrepareConvert"));
  Step("SourceOptions.PrepareConvert");
  SourceOptions->PrepareConvert();

  // Every member of a many-to-one set reads the destination afresh: a
  // member before it may have failed before it got that far.
  Step("DestOptions.PrepareConvert");
  DestOptions->PrepareConvert();
  MatchColumnsByName();
  Step("SourceOptions.DataReader");
  reader_ = &SourceOptions->DataReader();
  DestOptions->SelectWriter();
  if (DestOptions->NTo1Member && !DestOptions->NTo1First && DestOptions->NeedRefreshAfterNTo1First()) {
    Step("SourceOptions.SelectAllColumns");
    SourceOptions->SelectAllColumns();
    Step("DestOptions.RefreshAfterNTo1First");
    DestOptions->RefreshAfterNTo1First(SourceOptions->OriginNames);
  }
  Step("DestOptions.DataWriter");
  writer_ = DestOptions->Writer();
  if (!writer_)
    throw EInvalidOperation(QStringLiteral("The destination has no writer"));

  if (RowsSelectOptions->LoadsPart()) {
    Step("ConfigDataReaderWithConvertRowsSelectOptions");
    const int skip = std::max(0, RowsSelectOptions->SkipRows);
    rows_ = std::make_unique<TSkipRowsDataReader>(*reader_, skip, std::max(0, RowsSelectOptions->LoadRows));
    reader_ = rows_.get();
  }
  ahead_.reset();
  if (SourceOptions->ReadsAhead()) {
    ahead_ = std::make_unique<TPrefetchDataReader>(*reader_);
    reader_ = ahead_.get();
  }
  if (writer_->NeedInitBySourceTableStruct()) {
    Step("FDataWriter.InitBySourceTableStruct");
    writer_->InitBySourceTableStruct(SourceOptions->TableStruct());
  }
  if ((MultiItem || DestType == QLatin1String("Table")) && writer_->NeedReadSourceSample()) {
    Step("FDataWriter.ReadSourceSample");
    writer_->ReadSourceSample(SourceOptions->Samples);
  }
  TLogger &log = TLog::Global();
  QString text;
  SourceOptions->Describe(text);
  log.Debug(text);
  DestOptions->Describe(text);
  log.Debug(text);
  log.Debug(reader_->ClassDescription());
  log.Debug(writer_->ClassDescription());
}

// Without a field map the source's columns would go to the destination's
// columns by position, and a source's column order (sorted field names) is
// seldom the table's: the columns of the same name (or of the name a made
// column would have, "unit price" for "unit_price") are paired instead, and
// source columns the table lacks are left out with a warning. Only when no
// name matches do the positions stand.
void TConvertItem::MatchColumnsByName() {
  if (!DestOptions->FieldNames.isEmpty())
    return;
  const TColumnPairs pairs =
      PairColumnsByName(SourceOptions->SelectedNames, DestOptions->DestColumns(),
                        [&](const QString &name) { return DestOptions->CleanedColumnName(name); });
  if (pairs.Columns.isEmpty())
    return;
  TLogger &log = TLog::Global();
  log.Info(QStringLiteral("No field map: the columns go to the fields of the same name: ") +
           pairs.Columns.join(QStringLiteral(", ")));
  QStringList left;
  for (const QString &name : SourceOptions->SelectedNames)
    if (!pairs.SourceNames.contains(name))
      left << name;
  if (!left.isEmpty())
    log.Warn(QStringLiteral("No field map, and the table has no column of their name: source columns left out: ") +
             left.join(QStringLiteral(", ")));
  SourceOptions->SelectColumns(pairs.SourceNames);
  SourceOptions->RefreshTableStruct();
  DestOptions->SetRunFields(pairs.Columns);
}

void TConvertItem::ConfigConverter(TGridDataConverter &converter) {
  writer_->SetContinuing(DestOptions->NTo1Member && setWorkBegun_);
  converter.SetItem(*reader_, *writer_, badFile_, ErrorsToAllow());
  if (SourceOptions)
    converter.SetSourceColumnCounts(SourceOptions->SelectedColumnCount(), SourceOptions->OriginColumnCount());
}

void TConvertItem::AfterRun(const TGridDataConverter &converter) {
  if (DestOptions && DestOptions->NTo1Member && converter.BeganWork())
    setWorkBegun_ = true;
}

int TConvertItem::ErrorsToAllow() const { return MiscOptions ? MiscOptions->ErrorsToAllow : 0; }

bool TConvertItem::ShouldConvert() const { return DestOptions && DestOptions->ShouldConvert(); }

} // namespace quorvane
