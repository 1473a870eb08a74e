#pragma once

// Internals of the BSON codec shared by the document and the JSON writer.

#include "mongo/client/BSONDocument.h"
#include "mongo/client/Utf8.h"

#include <QString>

#include <cstdint>

namespace quorvane {

void LoadFromStream(TBSONDocument &doc, TByteStream &stream);
void SaveToStream(TBSONDocument &doc, TByteStream &stream, bool clearDirty);

namespace BsonMessage {
QString Hex8(int64_t offset);
QString InvalidUtf8(int64_t offset);
} // namespace BsonMessage

// The markers around the names of the string forms of regular expressions
// and JavaScript code.
inline constexpr char16_t FormStart = u'\uFFF1';
inline constexpr char16_t FormEnd = u'\uFFF2';
QString RegExPrefix();
QString JavaScriptPrefix();

} // namespace quorvane
