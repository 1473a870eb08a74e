#pragma once

#include "mongo/client/Decimal128.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvane {

// Kind codes of a variant value. They are the OLE Automation codes, which
// show in error messages and which the reader tests (an array of documents
// is 0x200D), plus two kinds of our own in the range the old toolkits left
// to custom variants.
enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  Int16 = 2,
  Int32 = 3,
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  String = 8,
  Dispatch = 9,
  Error = 10,
  Boolean = 11,
  Mixed = 12,
  Interface = 13,
  Decimal = 14,
  Int8 = 16,
  UInt8 = 17,
  UInt16 = 18,
  UInt32 = 19,
  Int64 = 20,
  UInt64 = 21,
  // A BSON Decimal128, kept exact.
  Decimal128 = 0x0110,
  // A BSON element the value model has no kind for (MinKey, MaxKey,
  // undefined, DBPointer, code with scope, binary of a rare subtype): its
  // type byte and raw value bytes, so it writes back unchanged, and a text.
  BsonElement = 0x0111,
  Array = 0x2000,
  ByRef = 0x4000,
};

constexpr uint16_t VarTypeCode(VarType t) { return static_cast<uint16_t>(t); }

// Base of the reference-counted objects a variant can hold.
class IInterface {
public:
  virtual ~IInterface() = default;
};

class Variant;

// A one- or two-dimensional array. An array of UInt8 keeps its elements as
// bytes. Arrays are built once and then shared read-only between variants.
struct VarArray {
  VarType elementType = VarType::Mixed;
  int lowBound = 0;
  // Zero for one dimension; otherwise the size of the second dimension
  // (elements are stored row by row).
  int columns = 0;
  std::vector<Variant> items;
  QByteArray bytes;

  int Count() const;
  int HighBound() const { return lowBound + Count() - 1; }
  int DimCount() const { return columns > 0 ? 2 : 1; }
  Variant Item(int index) const; // 0-based
};

// A BSON element of a type the value model does not otherwise hold.
struct BsonElementValue {
  uint8_t type = 0;
  QByteArray payload; // the element's value bytes as stored
  QString text;       // its extended-JSON form, which is also valid JSON
};

// The tagged value a document holds.
class Variant {
public:
  Variant() = default;
  Variant(int v) : type_(VarType::Int32) { u_.i64 = v; }
  Variant(long long v) : type_(VarType::Int64) { u_.i64 = v; }
  Variant(long v) : type_(VarType::Int64) { u_.i64 = v; }
  Variant(double v) : type_(VarType::Double) { u_.d = v; }
  Variant(bool v) : type_(VarType::Boolean) { u_.b = v; }
  Variant(QString v) : type_(VarType::String), str_(std::move(v)) {}
  Variant(const char *utf8) : type_(VarType::String), str_(QString::fromUtf8(utf8)) {}
  Variant(std::shared_ptr<IInterface> intf);

  static Variant Null();
  static Variant Int16(int16_t v);
  static Variant Int8(int8_t v);
  static Variant UInt8(uint8_t v);
  static Variant UInt16(uint16_t v);
  static Variant UInt32(uint32_t v);
  static Variant Single(float v);
  // Currency holds the value times 10000.
  static Variant Currency(int64_t scaled);
  // Days since 1899-12-30; the fraction is the time of day, also for days
  // before that date (-1.25 is 1899-12-29 06:00).
  static Variant Date(double oleDate);
  static Variant DateFromUnixMs(int64_t ms);
  static Variant OfDecimal128(Decimal128 v);
  static Variant OfBsonElement(BsonElementValue v);
  static Variant Bytes(QByteArray bytes);
  static Variant OfArray(std::shared_ptr<const VarArray> array);
  // A value of a kind that has no constructor (Error, UInt64, ...), for tests
  // of the messages about unsupported kinds.
  static Variant OfKind(VarType type);

  VarType Type() const { return type_; }
  uint16_t TypeCode() const;
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsArray() const { return type_ == VarType::Array; }
  bool IsString() const { return type_ == VarType::String; }
  bool IsInterface() const { return type_ == VarType::Interface || type_ == VarType::Dispatch; }
  bool IsInteger() const;
  bool IsFloat() const;

  int64_t AsInt64() const { return u_.i64; }
  double AsDouble() const;
  bool AsBool() const { return u_.b; }
  int64_t AsCurrencyScaled() const { return u_.i64; }
  int64_t AsUnixMs() const { return u_.i64; }
  double AsOleDate() const;
  const QString &AsString() const { return str_; }
  Decimal128 AsDecimal128() const { return u_.dec; }
  IInterface *InterfacePtr() const { return static_cast<IInterface *>(ref_.get()); }
  std::shared_ptr<IInterface> AsInterface() const { return std::static_pointer_cast<IInterface>(ref_); }
  const VarArray &AsArray() const { return *static_cast<const VarArray *>(ref_.get()); }
  std::shared_ptr<const VarArray> ArrayRef() const { return std::static_pointer_cast<const VarArray>(ref_); }
  const BsonElementValue &AsBsonElement() const;

  // The ordinary text of a scalar: integers in decimal, floats in general
  // format with "." (shortest text that reads back the same), dates as
  // yyyy-mm-ddThh:nn:ss.zzz, booleans True/False, strings as they are,
  // Empty as "", Null as "". Arrays and interfaces have no text and raise.
  QString ToText() const;

  // In-place setters used by the decoder; they keep the string buffer of the
  // value so a reused document does not allocate for every string.
  void SetScalar(VarType type, int64_t bits);
  void SetDouble(double v);
  void SetBool(bool v);
  void SetDecimal128(Decimal128 v);
  QString &PrepareString(); // turns the value into a String, returns its text
  void SetInterface(std::shared_ptr<IInterface> intf);
  void SetArray(std::shared_ptr<const VarArray> array);
  // Becomes Empty; the string buffer is kept for the next load.
  void Clear();

private:
  static Variant OfScalar(VarType type, int64_t bits);

  VarType type_ = VarType::Empty;
  union {
    int64_t i64;
    double d;
    float f;
    bool b;
    Decimal128 dec;
  } u_{};
  QString str_;
  std::shared_ptr<void> ref_;
};

// Milliseconds since 1970-01-01 and the day-number form of dates, both ways.
// Conversions go through whole milliseconds, so dates before 1899-12-30 keep
// their time of day.
double UnixMsToOleDate(int64_t ms);
int64_t OleDateToUnixMs(double oleDate);

// Writes "yyyy-mm-dd" + dateTimeSeparator + "hh:nn:ss.zzz" (with the given
// time separator) for milliseconds since 1970; returns the characters
// written (room for 40 is enough).
int FormatDateTime(int64_t ms, char dateTimeSeparator, char timeSeparator, char *out);

} // namespace quorvane
