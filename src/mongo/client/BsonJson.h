#pragma once

#include "mongo/client/BSONDocument.h"
#include "platform/Exception.h"

#include <QString>

namespace quorvane {

class EJsonDecodeException : public Exception {
public:
  using Exception::Exception;
};

class EJsonEncodeException : public Exception {
public:
  using Exception::Exception;
};

// Reads the shell's relaxed JSON (unquoted keys, trailing commas,
// ISODate("..."), new Date(y, m, d), NaN, Infinity) into a new document.
BSONDocumentPtr JsonToBson(const QString &text);
// Reads one object into doc, adding to what it holds.
void JsonIntoBson(const QString &text, IBSONDocument &doc);

// Reads the object that starts at text[from] (after any blanks) into doc;
// returns the position after its closing "}". What follows is not read.
qsizetype JsonObjectAt(const QString &text, qsizetype from, IBSONDocument &doc);
// Compact JSON of the document's live entries in document order.
QString BsonToJson(IBSONDocument &doc);
// Compact JSON of one value (an array, a scalar or a document).
QString VariantToJson(const Variant &value);
// Appends text as a JSON string (quotes included) to out.
void AppendJsonString(QString &out, const QString &text);

// The JSON text indented, members in their order; non-JSON text (a bare
// string, a number) comes back as it is.
QString PrettyJson(const QString &json);

} // namespace quorvane
