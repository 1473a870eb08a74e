#pragma once

#include "platform/Exception.h"

#include <QString>

#include <optional>

namespace quorvane {

// "Software\Velmora": the maker's key; the server lists live under it.
QString MakerRegistryKey();
// "Software\Velmora\Quorvane": the program's own values.
QString ProductRegistryKey();

// The run-time library's reading of a text as a boolean: an integer (any
// but 0 is true) or the words True and False in any case; anything else has
// no boolean value.
std::optional<bool> TextToBool(const QString &text);

} // namespace quorvane
