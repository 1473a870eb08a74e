#pragma once

#include "app/Object.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace quorvane {

// What a parenthesised group of a date pattern holds.
enum class TDatePart {
  Ignore,
  Year4,
  Year2,   // 00-49 are 20yy, 50-99 19yy
  Century, // "19" or "20" before a two-digit year
  Month,
  MonthName,
  Day,
  Hour,
  Minute,
  Second,
  Fraction,
  Marker,
};

// One entry of the detector table: a format name and the pattern that
// recognises its values (matched against the upper-cased value).
// One step of reading a value of a plain numeric format without the
// pattern: a run of digits within bounds, one literal character, or blanks.
struct TDateScanStep {
  enum Kind { Digits, Literal, Blanks } kind = Literal;
  int minDigits = 0, maxDigits = 0, maxValue = 0; // Digits
  char16_t literal = 0;                           // Literal (upper case)
};

struct TDateFormatEntry {
  QString name;
  QString pattern;
  QRegularExpression expression;
  std::vector<TDatePart> parts;     // one per capture, in order
  std::vector<TDateScanStep> steps; // the same without the pattern; empty when the pattern is needed

  // Separator characters every matching value holds (CharMask bits).
  uint32_t required = 0;
  // What a matching value starts with: 1 a digit, 2 anything but a digit, 0 either.
  int firstChar = 0;

  // Whether the upper-cased value matches; valueMask is its CharMask.
  bool Matches(const QString &value, uint32_t valueMask) const;
  // The separators a text holds, as bits.
  static uint32_t CharMask(QStringView text);
  static uint32_t CharBit(QChar c);
  // Reads the value with the steps; false when they do not take it whole.
  bool Scan(QStringView value, int *values) const;
};

// Recognises the notation of one date text by trying the ordered table of
// patterns; the first that matches names it.
class TDateFormatDetector {
public:
  static inline const QString CannotDetect = QStringLiteral("Cannot Detect");

  // The 88 entries in their order, compiled once for the process.
  static const std::vector<TDateFormatEntry> &Table();
  // The entry of a format name (without regard to case); null when none.
  static const TDateFormatEntry *Find(const QString &formatName);
  // The value trimmed, upper-cased and unquoted, as the patterns see it.
  static QString Normalize(const QString &value);

  // The format name of the value, or "Cannot Detect".
  QString Detect(const QString &value) const;
  // The entry's index, -1 when none matches.
  int DetectIndex(const QString &value) const;
};

// Month names and morning/afternoon markers. They come from one fixed
// English setting, the same for every run, never from the process locale.
class TDateLocaleTranslator {
public:
  TDateLocaleTranslator();
  bool HasLocalMarker(const QString &text) const;
  QString MarkersToEnglish(const QString &text) const;
  bool HasLocalMonth(const QString &text) const;
  QString MonthsToEnglish(const QString &text) const;
  // "dec" (any case) -> "12"; only three-letter abbreviations are known.
  QString MonthNameToNumber(const QString &text) const;
  // 1-12 for a month abbreviation or name, 0 for anything else.
  int MonthNumber(const QString &name) const;

private:
  QStringList localMarkers_;
  QStringList localMonths_;
  QStringList englishMonths_;
};

// A sample: records of the values of every source column, in column order.
using TSampleRecords = std::vector<QStringList>;

// Turns source date texts into texts the destination reads, by a fixed
// format, a format detected from a sample ("Auto Detect"), or a format
// detected for every value ("detect per record"). The base class decodes
// by format; each destination dialect rewrites texts its own way and names
// formats its own way. Created by name: the database type and the role
// "DateFormatParser".
class TDateFormatParser : public TObject {
public:
  static inline const QString AutoDetect = QStringLiteral("Auto Detect");
  static inline const QString DetectPerRecord = QStringLiteral("detect per record");

  TDateFormatParser();
  ~TDateFormatParser() override;

  // The text to send for the value read with the format.
  QString Parse(const QString &value, const QString &format);
  // The date and time the value stands for, read with the format (a
  // detector name or its dialect form). Raises EConvertError when the value
  // does not match the format or its parts form no valid date.
  QDateTime DecodeByFormat(const QString &value, const QString &format) const;
  void ClearCaches();

  // The dialect form of "yyyy-mm-dd hh24:mi:ss".
  QString DefaultFormat() const;
  // The dialect form of the value's detected format; DefaultFormat when none.
  virtual QString DetectValueFormat(const QString &value) const;
  // The format of a column: the first format of the table that fits every
  // recognised value (empty and "N/A" values skipped), in dialect form;
  // DefaultFormat when no value is usable; "Cannot Detect" (dialect form)
  // when none is recognised.
  QString DetectColumnFormat(const TSampleRecords &samples, int column) const;
  // The same untranslated, "CANNOT DETECT" when nothing is recognised.
  QString DetectColumnFormatName(const TSampleRecords &samples, int column) const;
  // "Auto Detect", then every format in dialect form, each once.
  const QStringList &FormatChoices() const;

  virtual QString TranslateFormat(const QString &format) const { return format; }
  // The detector name a dialect form stands for; the text itself otherwise.
  QString ResolveFormat(const QString &format) const;
  const TDateFormatDetector &Detector() const { return detector_; }
  const TDateLocaleTranslator &Translator() const { return translator_; }

protected:
  // Called once the object is built, since construction cannot reach the
  // dialect's overrides.
  void Initialize();
  virtual void InitNativeFormats() {}
  // Rewrites value_ for resolvedFormat_ (a native format of the dialect).
  virtual void RewriteNative() {}
  virtual void AfterRewrite() {}
  // The Excel serial number in value_ as a date text; raises when it is no number.
  void ConvertExcel();

  QStringList nativeFormats_;
  // Reads the value with the entry's pattern; the format names the errors.
  QDateTime DecodeEntry(const QString &value, const TDateFormatEntry *entry, const QString &format) const;
  // The microseconds below the millisecond of the value DecodeEntry read
  // last (a QDateTime keeps milliseconds only).
  mutable int lastMicroseconds_ = 0;

  QString requestedFormat_;
  QString resolvedFormat_;
  const TDateFormatEntry *resolvedEntry_ = nullptr; // null when the format is not in the table
  QString value_;

private:
  // The first entry that fits every recognised value; -1 when none does, or
  // when there is none to fit (*recognised tells).
  int FitColumn(const TSampleRecords &samples, int column, bool skipNotAvailable, bool *anyValue, bool *anyRecognised,
                int *lastRecognised) const;

  TDateFormatDetector detector_;
  TDateLocaleTranslator translator_;
  QHash<QString, QString> translatedNames_; // dialect form (lower case) -> detector name
  // What each format asked for resolved to: a row's date columns take turns,
  // and the table of formats is searched by name.
  struct TResolved {
    QString name;
    const TDateFormatEntry *entry = nullptr;
    bool native = false;
  };
  mutable QHash<QString, TResolved> resolved_;
  mutable QString lastFormat_;
  mutable TResolved last_;
  QStringList choices_;
  bool initialized_ = false;
};

// Decodes every value and writes an ISO text: "yyyy-mm-dd hh:mi:ss[.fff]",
// "yyyy-mm-dd" for formats without a time, "hh:mi:ss" for formats without a
// date. Servers read these the same under any setting. A value whose format
// is not known is passed unchanged.
class TIsoDateFormatParser : public TDateFormatParser {
protected:
  void AfterRewrite() override;
};

} // namespace quorvane
