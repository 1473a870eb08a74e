/*
 * Implements the tagged value Variant: factories and in-place setters fill a type tag, a union for
 * scalars, a string buffer and a shared reference for interfaces, arrays and raw BSON elements.
 * Dates are kept as milliseconds since 1970, and the free functions here convert them to and from
 * the day-number form and to text. Setters go through SetScalar, which drops the reference of
 * reference kinds but keeps the string buffer for reuse.
 */
#include "mongo/client/Variant.h"

#include "platform/Exception.h"
#include "platform/FloatFormat.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvane {

namespace {

constexpr int64_t MsPerDay = 86400000;
constexpr int64_t UnixEpochOleDays = 25569; // 1970-01-01 counted from 1899-12-30

// Whole days since 1970-01-01 (rounded down) and the milliseconds into the
// day, for every 64-bit count of milliseconds.
std::pair<int64_t, int64_t> SplitDays(int64_t ms) {
  // C++ division truncates toward zero, so a negative remainder is moved into the previous day: -1
  // ms becomes day -1 at 86399999 ms.
  int64_t days = ms / MsPerDay;
  int64_t time = ms % MsPerDay;
  if (time < 0) {
    --days;
    time += MsPerDay;
  }
  return {days, time};
}

} // namespace

double UnixMsToOleDate(int64_t ms) {
  // Whole days and the time of day first, so that the fraction stays the time
  // of day on both sides of day 0.
  const auto [totalDays, timeMs] = SplitDays(ms);
  // Example: 1899-12-29 06:00 is day -25570 at 21600000 ms, which gives day -1 and fraction 0.25,
  // so -1.25.
  const int64_t day = totalDays + UnixEpochOleDays;
  const double fraction = static_cast<double>(timeMs) / MsPerDay;
  // Below day 0 the fraction is subtracted, because in this form -1.25 and -1.0 share a day and
  // differ only by the time of day.
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

int64_t OleDateToUnixMs(double oleDate) {
  // Dates beyond what 64 bits of milliseconds hold end at its limits.
  constexpr double LimitDays = 106751991167.0 - UnixEpochOleDays;
  if (std::isnan(oleDate))
    return 0;
  // 106751991167 is the whole number of days that 64-bit milliseconds hold; the negated comparison
  // also sends infinities to the limits.
  if (!(std::fabs(oleDate) < LimitDays))
    return oleDate < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  const double day = std::trunc(oleDate);
  const double fraction = std::fabs(oleDate - day);
  // A fraction that rounds to a full day yields 86400000 and so lands on the next midnight.
  int64_t timeMs = std::llround(fraction * MsPerDay);
  const auto wholeDays = static_cast<int64_t>(day);
  // -0.25 is 06:00 of day 0, as 0.25 is.
  return (wholeDays - UnixEpochOleDays) * MsPerDay + timeMs;
}

int FormatDateTime(int64_t ms, char dateTimeSeparator, char timeSeparator, char *out) {
  const auto [days, time] = SplitDays(ms);
  // Civil date from days since 1970-01-01, proleptic Gregorian.
  const int64_t z = days + 719468;
  // The shift makes day 0 of the count 0000-03-01, so each 400-year era of 146097 days ends with
  // its leap day. For days = 0 the steps give era 4, doe 135080, yoe 369, doy 306, mp 10, day 1,
  // month 1 and year 1970.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  const auto digits = [](char *&o, int64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) {
      o[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    o += width;
  };
  char *o = out;
  // Years outside four digits go through std::to_chars, which writes a minus sign before year 0
  // and more digits after 9999.
  if (year < 0 || year > 9999)
    o = std::to_chars(o, o + 20, year).ptr;
  else
    digits(o, year, 4);
  *o++ = '-';
  digits(o, month, 2);
  *o++ = '-';
  digits(o, day, 2);
  *o++ = dateTimeSeparator;
  digits(o, time / 3600000, 2);
  *o++ = timeSeparator;
  digits(o, time / 60000 % 60, 2);
  *o++ = timeSeparator;
  digits(o, time / 1000 % 60, 2);
  *o++ = '.';
  digits(o, time % 1000, 3);
  return static_cast<int>(o - out);
}

int VarArray::Count() const {
  // A one-dimensional UInt8 array keeps its elements in bytes rather than items, so Count and Item
  // both pick the store this way.
  if (elementType == VarType::UInt8 && columns == 0)
    return static_cast<int>(bytes.size());
  return static_cast<int>(items.size());
}

Variant VarArray::Item(int index) const {
  if (elementType == VarType::UInt8 && columns == 0)
    return Variant::UInt8(static_cast<uint8_t>(bytes.at(index)));
  return items.at(static_cast<size_t>(index));
}

Variant::Variant(std::shared_ptr<IInterface> intf) {
  // A null pointer still gives the Interface kind, holding no reference.
  if (intf)
    SetInterface(std::move(intf));
  else
    type_ = VarType::Interface; // an empty reference
}

Variant Variant::Null() { return OfKind(VarType::Null); }

Variant Variant::OfKind(VarType type) {
  Variant v;
  v.type_ = type;
  return v;
}

Variant Variant::OfScalar(VarType type, int64_t bits) {
  Variant r;
  r.SetScalar(type, bits);
  return r;
}

Variant Variant::Int16(int16_t v) { return OfScalar(VarType::Int16, v); }
Variant Variant::Int8(int8_t v) { return OfScalar(VarType::Int8, v); }
Variant Variant::UInt8(uint8_t v) { return OfScalar(VarType::UInt8, v); }
Variant Variant::UInt16(uint16_t v) { return OfScalar(VarType::UInt16, v); }
Variant Variant::UInt32(uint32_t v) { return OfScalar(VarType::UInt32, v); }
// Writes the float member directly; the value is fresh, so there is no reference to release.
Variant Variant::Single(float v) {
  Variant r;
  r.type_ = VarType::Single;
  r.u_.f = v;
  return r;
}
Variant Variant::Currency(int64_t scaled) { return OfScalar(VarType::Currency, scaled); }
// The day number is stored as whole milliseconds, as every Date is.
Variant Variant::Date(double oleDate) { return DateFromUnixMs(OleDateToUnixMs(oleDate)); }
Variant Variant::DateFromUnixMs(int64_t ms) { return OfScalar(VarType::Date, ms); }
Variant Variant::OfDecimal128(Decimal128 v) {
  Variant r;
  r.SetDecimal128(v);
  return r;
}
Variant Variant::OfBsonElement(BsonElementValue v) {
  Variant r;
  r.type_ = VarType::BsonElement;
  r.ref_ = std::make_shared<BsonElementValue>(std::move(v));
  return r;
}
Variant Variant::Bytes(QByteArray bytes) {
  auto array = std::make_shared<VarArray>();
  array->elementType = VarType::UInt8;
  array->bytes = std::move(bytes);
  return OfArray(std::move(array));
}
Variant Variant::OfArray(std::shared_ptr<const VarArray> array) {
  Variant r;
  r.SetArray(std::move(array));
  return r;
}

uint16_t Variant::TypeCode() const {
  // The Array flag is combined with the element kind, so an array of UInt8 reports 0x2011.
  if (type_ == VarType::Array)
    return VarTypeCode(VarType::Array) | VarTypeCode(AsArray().elementType);
  return VarTypeCode(type_);
}

bool Variant::IsInteger() const {
  switch (type_) {
  case VarType::Int16:
  case VarType::Int32:
  case VarType::Int8:
  case VarType::UInt8:
  case VarType::UInt16:
  case VarType::UInt32:
  case VarType::Int64:
  // UInt64 counts as an integer here, so ToText prints it in decimal and AsDouble casts its bits.
  case VarType::UInt64: // a BSON timestamp
    return true;
  default:
    return false;
  }
}

bool Variant::IsFloat() const {
  return type_ == VarType::Single || type_ == VarType::Double || type_ == VarType::Currency;
}

double Variant::AsDouble() const {
  switch (type_) {
  case VarType::Single:
    return u_.f;
  case VarType::Double:
    return u_.d;
  case VarType::Currency:
    // Currency keeps the value times 10000, so 12345 reads as 1.2345.
    return static_cast<double>(u_.i64) / 10000.0;
  case VarType::Date:
    return AsOleDate();
  default:
    return static_cast<double>(u_.i64);
  }
}

double Variant::AsOleDate() const { return UnixMsToOleDate(u_.i64); }

const BsonElementValue &Variant::AsBsonElement() const { return *static_cast<const BsonElementValue *>(ref_.get()); }

// Integers and floats, Currency included, are handled before the switch; Date is in neither set,
// so it reaches its own case.
QString Variant::ToText() const {
  if (IsInteger())
    return QString::number(u_.i64);
  if (IsFloat())
    return FloatToText(AsDouble());
  switch (type_) {
  case VarType::Empty:
  case VarType::Null:
    return {};
  case VarType::Date: {
    char buffer[40];
    return QString::fromLatin1(buffer, FormatDateTime(u_.i64, 'T', ':', buffer));
  }
  case VarType::String:
    return str_;
  case VarType::Boolean:
    return u_.b ? QStringLiteral("True") : QStringLiteral("False");
  case VarType::Decimal128:
    return u_.dec.Text();
  case VarType::BsonElement:
    return AsBsonElement().text;
  default:
    // Array, Interface and every other kind end here; the message shows the type code in uppercase
    // hex, such as 200C for an array of Mixed.
    throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (String)")
                            .arg(QString::number(TypeCode(), 16).toUpper()));
  }
}

// Only these kinds hold a reference; str_ is left as it is so its buffer can serve a later string.
void Variant::SetScalar(VarType type, int64_t bits) {
  if (type_ == VarType::Interface || type_ == VarType::Array || type_ == VarType::BsonElement)
    ref_.reset();
  type_ = type;
  u_.i64 = bits;
}

void Variant::SetDouble(double v) {
  // The tag is set first, and then the union member overwrites the zero bits.
  SetScalar(VarType::Double, 0);
  u_.d = v;
}

void Variant::SetBool(bool v) {
  SetScalar(VarType::Boolean, 0);
  u_.b = v;
}

void Variant::SetDecimal128(Decimal128 v) {
  SetScalar(VarType::Decimal128, 0);
  u_.dec = v;
}

QString &Variant::PrepareString() {
  // The returned string still holds whatever text the value had before; the caller replaces it.
  SetScalar(VarType::String, 0);
  return str_;
}

void Variant::SetInterface(std::shared_ptr<IInterface> intf) {
  type_ = VarType::Interface;
  ref_ = std::move(intf);
}

void Variant::SetArray(std::shared_ptr<const VarArray> array) {
  type_ = VarType::Array;
  // The pointer is stored without const because ref_ is a shared_ptr<void>; AsArray hands it back
  // only as const.
  ref_ = std::const_pointer_cast<VarArray>(std::move(array));
}

void Variant::Clear() { SetScalar(VarType::Empty, 0); }

} // namespace quorvane
