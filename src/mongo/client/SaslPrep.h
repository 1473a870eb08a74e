#pragma once

#include <QString>

#include <optional>

namespace quorvane {

// The SASLprep profile of stringprep (RFC 4013) for stored strings: spaces
// mapped, invisible characters removed, NFKC, then the prohibited and
// unassigned characters and the bidirectional rule checked. Nothing when the
// text may not be used.
std::optional<QString> SaslPrep(const QString &text);

} // namespace quorvane
