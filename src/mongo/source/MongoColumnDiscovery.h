#pragma once

#include "engine/ValueProfile.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvane {

class TMongoConnection;

// One field found in the documents of a source: in how many of them it is,
// and the kinds of values it held there ("text", "number", "date",
// "boolean", "object", "array", "binary", "null", "other"), in the order
// first seen.
struct TDiscoveredColumn {
  QString Name;
  int Present = 0;
  QStringList Kinds;
  // The values by their BSON kinds, for the types of a table made from them.
  TValueProfile Profile;
};

// The fields of a larger sample of documents than the preview reads, in the
// order they first appear, so that a field the first documents lack is
// still offered.
struct TColumnDiscovery {
  static constexpr int DefaultSampleSize = 1000;

  int Documents = 0;
  // The collection or query the documents came from; empty for several.
  QString Source;
  // The documents came from anywhere in the collection ($sample), not only
  // from its start.
  bool Sampled = false;
  std::vector<TDiscoveredColumn> Columns;

  QStringList Names() const;
  // Adds the fields of another sample (of another collection of a set).
  void Merge(const TColumnDiscovery &other);
  const TDiscoveredColumn *Find(const QString &name) const;
  // "in 3 of 4 documents (75%): number, text (int32 2, string 1)"; empty
  // for a name not found.
  QString Describe(const QString &name) const;
  // The profile of a column's values; an empty one for a name not found.
  TValueProfile ProfileOf(const QString &name) const;
};

class Variant;

// The kind of a value for a profile; KindCount for a null or a missing value.
TValueProfile::TKind ProfileKindOf(const Variant &value);
// Counts the value in the profile.
void AddToProfile(TValueProfile &profile, const Variant &value);

// Reads up to size documents of a collection (querySource false: name is the
// collection, taken at random where the server has $sample) or of a query
// (name is the query text, its first documents), "_id" only when includeId.
TColumnDiscovery DiscoverColumns(TMongoConnection &connection, const QString &name, bool querySource, bool includeId,
                                 int size = TColumnDiscovery::DefaultSampleSize);

} // namespace quorvane
