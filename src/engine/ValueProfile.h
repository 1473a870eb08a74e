#pragma once

#include <QString>

#include <array>

namespace quorvane {

// What the sampled values of one source field were: how many of each kind,
// and the extremes a column must hold (the longest text, the largest
// decimal scale and integer part). A document without the field counts in
// no kind; a null counts as a null.
struct TValueProfile {
  enum TKind {
    Int32,
    Int64,
    Double,
    Decimal,
    String,
    Boolean,
    Date,
    ObjectId,
    Uuid,
    Binary,
    Object,
    Array,
    Other, // regular expressions, JavaScript, timestamps, min and max keys
    KindCount
  };

  std::array<int, KindCount> Counts{};
  int Nulls = 0;
  int LongestString = 0; // characters of the longest string value
  int LongestText = 0;   // characters of the longest value in its text form
  int DecimalScale = 0;  // digits after the point, the most of any decimal
  int DecimalDigits = 0; // digits before the point, the most of any decimal

  // Values that are not null.
  int Present() const;
  // The kinds seen, ignoring nulls.
  int KindsSeen() const;
  // The kind most values had (the first of equals in kind order); KindCount
  // when every value was null or none was seen.
  TKind MostCommon() const;
  // Only kinds among those given.
  bool OnlyAmong(std::initializer_list<TKind> kinds) const;
  void Merge(const TValueProfile &other);
  // "int32 900, string 100, null 3".
  QString Describe() const;
  static QString KindName(TKind kind);
};

} // namespace quorvane
