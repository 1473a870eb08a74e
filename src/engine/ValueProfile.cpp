/*
 * Counts, compares and merges the per-kind tallies of a TValueProfile. Nulls are kept apart from
 * Counts, so Present, KindsSeen, MostCommon and OnlyAmong never see them, and Merge adds the
 * counts while keeping the larger of each extreme.
 */
#include "engine/ValueProfile.h"

#include <QStringList>

#include <algorithm>
#include <numeric>

namespace quorvane {

int TValueProfile::Present() const { return std::accumulate(Counts.begin(), Counts.end(), 0); }

int TValueProfile::KindsSeen() const {
  return static_cast<int>(std::count_if(Counts.begin(), Counts.end(), [](int n) { return n > 0; }));
}

TValueProfile::TKind TValueProfile::MostCommon() const {
  const auto most = std::max_element(Counts.begin(), Counts.end());
  // max_element returns the first of equal counts; all counts 0 gives KindCount.
  return *most == 0 ? KindCount : static_cast<TKind>(most - Counts.begin());
}

bool TValueProfile::OnlyAmong(std::initializer_list<TKind> kinds) const {
  int among = 0;
  for (TKind kind : kinds)
    among += Counts[kind];
  // Present() > 0 keeps an all-null profile from passing; Int32 5 and Int64 2 pass
  // OnlyAmong({Int32, Int64}), and one string more makes it fail.
  return Present() > 0 && among == Present();
}

void TValueProfile::Merge(const TValueProfile &other) {
  for (int k = 0; k < KindCount; ++k)
    Counts[k] += other.Counts[k];
  Nulls += other.Nulls;
  LongestString = std::max(LongestString, other.LongestString);
  LongestText = std::max(LongestText, other.LongestText);
  DecimalScale = std::max(DecimalScale, other.DecimalScale);
  DecimalDigits = std::max(DecimalDigits, other.DecimalDigits);
}

QString TValueProfile::KindName(TKind kind) {
  // The names must stay in TKind order, one for each kind before KindCount.
  static const char *const names[] = {"int32",    "int64", "double", "decimal", "string", "boolean", "date",
                                      "objectId", "uuid",  "binary", "object",  "array",  "other"};
  return kind < KindCount ? QString::fromLatin1(names[kind]) : QString();
}

QString TValueProfile::Describe() const {
  QStringList parts;
  for (int k = 0; k < KindCount; ++k)
    if (Counts[k] > 0)
      parts << QStringLiteral("%1 %2").arg(KindName(static_cast<TKind>(k))).arg(Counts[k]);
  if (Nulls > 0)
    parts << QStringLiteral("null %1").arg(Nulls);
  return parts.join(QStringLiteral(", "));
}

} // namespace quorvane
