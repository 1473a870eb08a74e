#pragma once

#include "mongo/client/BSONDocument.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace quorvane {

class TMongoWire;

// MongoDB orders _id values by the group of their type first (MinKey, null,
// numbers, strings, documents, arrays, binary data, ObjectId, booleans,
// dates, timestamps, regular expressions, code, MaxKey), then within the
// group. A comparison in a filter only matches values of its operand's
// group, so a range that spans groups is a list of conditions, one per
// group, each naming the group's types.
constexpr int IdGroupCount = 14;
int IdGroupOf(const Variant &value);

// A point of that order: the start of a group, or a value of it.
struct TIdPoint {
  int group = 0;
  Variant value; // Empty: the start of the group
};

// The documents from one point (included) to another (excluded); without
// a lower point from before the first value, without an upper one to after
// the last.
struct TIdRange {
  std::optional<TIdPoint> lower;
  std::optional<TIdPoint> upper;

  // The filter of the range's documents whose _id comes after `after`
  // (Empty: all of them); null when that is every document.
  BSONDocumentPtr Filter(const Variant &after = Variant()) const;
  // "[lower, upper)" with the points in extended JSON, "*" for an open end.
  QString Text() const;
  // The range as text that keeps its points exactly, and back (none for a
  // text that is not such).
  QString Saved() const;
  static std::optional<TIdRange> FromSaved(const QString &text);
};

// Splits the documents a filter selects (null: all) into `count` ranges in
// _id order, from the collection itself: ObjectIds by an even split of the
// ids between the least and the greatest, numbers and dates by an even split
// of their span, strings at the quantiles of a sample of their ids, and a
// collection of several groups by group first (each group's share of the
// ranges follows its share of the documents). The ranges cover every
// document, also those of groups the collection does not hold (yet); the
// same documents give the same ranges in every process. Ranges may be empty.
std::vector<TIdRange> ComputeIdRanges(TMongoWire &wire, const QString &collection, const BSONDocumentPtr &filter,
                                      int count);

class TMongoWireQuery;

// Starts the cursor on the _ids alone of the documents a filter selects
// (null: all): in _id order (direction 1, or -1 for descending; 0: the
// server's order), at most limit of them (0: all).
void StartIdQuery(TMongoWireQuery &cursor, const QString &collection, const BSONDocumentPtr &filter, int direction,
                  int limit = 0);

// Documents of a collection that a filter selects (null: all).
int64_t CountDocuments(TMongoWire &wire, const QString &collection, const BSONDocumentPtr &filter);

// A filter that both filters select (either may be null; null when both are).
BSONDocumentPtr BothFilters(const BSONDocumentPtr &first, const BSONDocumentPtr &second);

// An _id as bytes (a BSON document {_id: value}) and back, for files that
// keep it; and as extended JSON, for people.
QByteArray IdToBytes(const Variant &id);
Variant IdFromBytes(const QByteArray &bytes);
QString IdJson(const Variant &id);

} // namespace quorvane
