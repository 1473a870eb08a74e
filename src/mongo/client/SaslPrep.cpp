/*
 * Prepares a string under the SASLprep rules. A first pass maps or drops characters, and the
 * result is NFKC-normalized. A second pass over the normalized code points rejects prohibited,
 * unassigned and non-character ones while noting their bidirectional classes. A last check applies
 * the right-to-left rule. InRanges searches the range tables one entry after another.
 */
#include "mongo/client/SaslPrep.h"

#include <QChar>
#include <QList>

namespace quorvane {

namespace {

struct Range {
  char32_t first, last;
};

// Ranges are inclusive at both ends, and the array size N is taken from the table itself, so a
// table can grow without other changes.
template <size_t N> bool InRanges(char32_t c, const Range (&ranges)[N]) {
  for (const Range &r : ranges)
    if (c >= r.first && c <= r.last)
      return true;
  return false;
}

// RFC 3454 table C.1.2: non-ASCII space characters, mapped to a space.
constexpr Range NonAsciiSpace[] = {{0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200B},
                                   {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}};

// Table B.1: characters commonly mapped to nothing.
constexpr Range MappedToNothing[] = {{0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x1806, 0x1806}, {0x180B, 0x180D},
                                     {0x200B, 0x200D}, {0x2060, 0x2060}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}};

// Tables C.2.1 to C.9 (C.1.2 is checked as well, after the mapping).
constexpr Range Prohibited[] = {
    {0x0000, 0x001F},     {0x007F, 0x009F},   {0x0340, 0x0341},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x180E, 0x180E},     {0x200C, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2063},   {0x206A, 0x206F},
    {0x2FF0, 0x2FFB},     {0xD800, 0xDFFF},   {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFF},     {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD},
    {0x100000, 0x10FFFD},
};

// True for the last two code points of every plane, U+xxFFFE and U+xxFFFF.
bool IsNonCharacter(char32_t c) { return (c & 0xFFFE) == 0xFFFE; }

} // namespace

std::optional<QString> SaslPrep(const QString &text) {
  QString mapped;
  mapped.reserve(text.size());
  for (char32_t c : text.toUcs4()) {
    // U+200B is in both this table and NonAsciiSpace; because this test runs first, it is removed
    // rather than turned into a space.
    if (InRanges(c, MappedToNothing))
      continue;
    if (InRanges(c, NonAsciiSpace))
      c = U' ';
    mapped.append(QString::fromUcs4(&c, 1));
  }
  const QList<uint> prepared = mapped.normalized(QString::NormalizationForm_KC).toUcs4();
  bool anyRandAL = false, anyL = false;
  for (const uint c : prepared) {
    // A non-ASCII space found here can only have come from the NFKC step, since the first pass
    // replaced every one in the input.
    if (InRanges(c, Prohibited) || InRanges(c, NonAsciiSpace) || IsNonCharacter(c) ||
        QChar::category(c) == QChar::Other_NotAssigned)
      return std::nullopt;
    const QChar::Direction d = QChar::direction(c);
    anyRandAL = anyRandAL || d == QChar::DirR || d == QChar::DirAL;
    anyL = anyL || d == QChar::DirL;
  }
  // With any R or AL character, no L character may appear, and the string must start and end with
  // R or AL; prepared is not empty here because anyRandAL was set inside the loop.
  if (anyRandAL) {
    auto isRandAL = [](uint c) { return QChar::direction(c) == QChar::DirR || QChar::direction(c) == QChar::DirAL; };
    if (anyL || !isRandAL(prepared.front()) || !isRandAL(prepared.back()))
      return std::nullopt;
  }
  return QString::fromUcs4(reinterpret_cast<const char32_t *>(prepared.constData()), prepared.size());
}

} // namespace quorvane
