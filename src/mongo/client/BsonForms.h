#pragma once

#include <QString>

namespace quorvane {

// The string forms the BSON loader gives values that have no variant kind
// of their own, and what they stand for.

// ObjectID("<24 hex digits>").
bool IsObjectIdForm(const QString &s);
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: a binary UUID (subtype 3 or 4),
// its first three groups as little-endian numbers.
bool IsGuidForm(const QString &s);
// Regular expressions and JavaScript code, behind their markers.
bool IsRegExForm(const QString &s);
bool IsJavaScriptForm(const QString &s);
// A regular expression's "/pattern/options" or JavaScript's code: the form
// without its marker.
QString FormContent(const QString &form);

// The 24 hex digits of an ObjectID form, lower case.
QString ObjectIdHex(const QString &form);
// The UUID of a GUID form as 8-4-4-4-12 lower-case hex digits, its 16 bytes in
// the order they are stored.
QString UuidText(const QString &guidForm);

} // namespace quorvane
