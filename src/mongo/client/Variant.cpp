#include "mongo/client/Variant.h"

#include "platform/Exception.h"
#include "platform/FloatFormat.h"

#include <QDate>

#include <cmath>

namespace quorvane {

namespace {

constexpr int64_t MsPerDay = 86400000;
constexpr int64_t UnixEpochOleDays = 25569; // 1970-01-01 counted from 1899-12-30

} // namespace

double UnixMsToOleDate(int64_t ms) {
  // Whole days and the time of day first, so that the fraction stays the time
  // of day on both sides of day 0.
  const int64_t totalDays = (ms >= 0 ? ms : ms - (MsPerDay - 1)) / MsPerDay; // floor
  const int64_t timeMs = ms - totalDays * MsPerDay;
  const int64_t day = totalDays + UnixEpochOleDays;
  const double fraction = static_cast<double>(timeMs) / MsPerDay;
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

int64_t OleDateToUnixMs(double oleDate) {
  const double day = std::trunc(oleDate);
  const double fraction = std::fabs(oleDate - day);
  int64_t timeMs = std::llround(fraction * MsPerDay);
  const auto wholeDays = static_cast<int64_t>(day);
  // -0.25 is 06:00 of day 0, as 0.25 is.
  return (wholeDays - UnixEpochOleDays) * MsPerDay + timeMs;
}

int VarArray::Count() const {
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

Variant Variant::Int16(int16_t v) {
  Variant r;
  r.SetScalar(VarType::Int16, v);
  return r;
}
Variant Variant::Int8(int8_t v) {
  Variant r;
  r.SetScalar(VarType::Int8, v);
  return r;
}
Variant Variant::UInt8(uint8_t v) {
  Variant r;
  r.SetScalar(VarType::UInt8, v);
  return r;
}
Variant Variant::UInt16(uint16_t v) {
  Variant r;
  r.SetScalar(VarType::UInt16, v);
  return r;
}
Variant Variant::UInt32(uint32_t v) {
  Variant r;
  r.SetScalar(VarType::UInt32, v);
  return r;
}
Variant Variant::Single(float v) {
  Variant r;
  r.type_ = VarType::Single;
  r.u_.f = v;
  return r;
}
Variant Variant::Currency(int64_t scaled) {
  Variant r;
  r.SetScalar(VarType::Currency, scaled);
  return r;
}
Variant Variant::Date(double oleDate) { return DateFromUnixMs(OleDateToUnixMs(oleDate)); }
Variant Variant::DateFromUnixMs(int64_t ms) {
  Variant r;
  r.SetScalar(VarType::Date, ms);
  return r;
}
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
    return static_cast<double>(u_.i64) / 10000.0;
  case VarType::Date:
    return AsOleDate();
  default:
    return static_cast<double>(u_.i64);
  }
}

double Variant::AsOleDate() const { return UnixMsToOleDate(u_.i64); }

const BsonElementValue &Variant::AsBsonElement() const { return *static_cast<const BsonElementValue *>(ref_.get()); }

QString Variant::ToText() const {
  switch (type_) {
  case VarType::Empty:
  case VarType::Null:
    return {};
  case VarType::Int16:
  case VarType::Int32:
  case VarType::Int8:
  case VarType::UInt8:
  case VarType::UInt16:
  case VarType::UInt32:
  case VarType::Int64:
    return QString::number(u_.i64);
  case VarType::Single:
  case VarType::Double:
  case VarType::Currency:
    return FloatToText(AsDouble());
  case VarType::Date: {
    const int64_t ms = u_.i64;
    const int64_t days = (ms >= 0 ? ms : ms - (86400000 - 1)) / 86400000;
    const int64_t time = ms - days * 86400000;
    const QDate date = QDate(1970, 1, 1).addDays(days);
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time / 3600000, 2, 10, QLatin1Char('0'))
        .arg(time / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(time / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(time % 1000, 3, 10, QLatin1Char('0'));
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
    throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (String)")
                            .arg(QString::number(TypeCode(), 16).toUpper()));
  }
}

void Variant::SetScalar(VarType type, int64_t bits) {
  if (type_ == VarType::Interface || type_ == VarType::Array || type_ == VarType::BsonElement)
    ref_.reset();
  type_ = type;
  u_.i64 = bits;
}

void Variant::SetDouble(double v) {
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
  SetScalar(VarType::String, 0);
  return str_;
}

void Variant::SetInterface(std::shared_ptr<IInterface> intf) {
  type_ = VarType::Interface;
  ref_ = std::move(intf);
}

void Variant::SetArray(std::shared_ptr<const VarArray> array) {
  type_ = VarType::Array;
  ref_ = std::const_pointer_cast<VarArray>(std::move(array));
}

void Variant::Clear() { SetScalar(VarType::Empty, 0); }

} // namespace quorvane
