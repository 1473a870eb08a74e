// The drivers' shared BSON corpus: every valid document decodes and, where
// the value model keeps its type, encodes back to the same bytes; every
// decode-error document is refused with the codec's error.

#include "mongo/client/BSONDocument.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <iostream>
#include <map>

namespace quorvane {
namespace {

// Documents the codec reads but deliberately writes in another form.
const std::map<std::pair<QString, QString>, const char *> &WrittenDifferently() {
  // Keyed by corpus file name and exact case description. A valid case listed here is not compared
  // byte for byte with its canonical BSON; its own output only has to survive a second load and
  // save unchanged. The reason strings are printed only by the table test, when a key names no
  // existing case.
  static const std::map<std::pair<QString, QString>, const char *> table = {
      {{"binary.json", "subtype 0x02"}, "old binary is held as its bytes and written as subtype 0"},
      {{"binary.json", "subtype 0x03"}, "a UUID is held as GUID text and written as subtype 4"},
      {{"null.json", "Null"}, "a null member is left out of a written document"},
      {{"symbol.json", "Empty string"}, "a symbol is held as a string and written as one"},
      {{"symbol.json", "Single character"}, "symbol written as string"},
      {{"symbol.json", "Multi-character"}, "symbol written as string"},
      {{"symbol.json", "two-byte UTF-8 (\u00e9)"}, "symbol written as string"},
      {{"symbol.json", "three-byte UTF-8 (\u2606)"}, "symbol written as string"},
      {{"symbol.json", "Embedded nulls"}, "symbol written as string"},
      {{"multi-type.json", "All BSON types"}, "holds a null member and a subtype-3 UUID"},
      {{"multi-type-deprecated.json", "All BSON types"}, "holds a symbol and a null member"},
  };
  return table;
}

// Parts of the corpus that do not apply, with the reason.
const std::map<QString, const char *> &SkippedParts() {
  // Keys must match the names counted in Counts::skipped, because the summary looks each one up
  // with at(), which throws for a name missing here.
  static const std::map<QString, const char *> table = {
      {"parseErrors", "Extended JSON parsing: the program reads the shell's relaxed JSON instead"},
      {"degenerate_bson", "array index keys out of sequence are refused and regex flags keep their stored order"},
  };
  return table;
}

// Corpus fields hold BSON as hex text; an absent field gives an empty string and so an empty byte
// array.
QByteArray Hex(const QJsonValue &v) { return QByteArray::fromHex(v.toString().toLatin1()); }

// Per-file tally for the printed summary. skipped counts corpus parts by name, not cases that
// failed, so run minus passed is the number of failing cases.
struct Counts {
  int run = 0;
  int passed = 0;
  std::map<QString, int> skipped;
};

// Parameterized by a corpus file name; there is one instance per entry of CorpusFiles.
class BsonCorpus : public testing::TestWithParam<const char *> {};

TEST_P(BsonCorpus, FileConforms) {
  // QV_BSON_CORPUS_DIR must be a string literal, because the preprocessor joins it with "/".
  QFile file(QStringLiteral(QV_BSON_CORPUS_DIR "/") + QString::fromLatin1(GetParam()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << GetParam();
  // Text that is not JSON gives a null document whose object() is empty, so such a file runs no
  // cases.
  const QJsonObject suite = QJsonDocument::fromJson(file.readAll()).object();
  const QString name = QString::fromLatin1(GetParam());
  // Only Decimal128 suites get the text check below, because their value is also compared with its
  // extended JSON form.
  const bool isDecimal = suite.value("bson_type").toString() == QLatin1String("0x13");
  const QString testKey = suite.value("test_key").toString();
  Counts counts;

  for (const QJsonValue &item : suite.value("valid").toArray()) {
    const QJsonObject c = item.toObject();
    const QString description = c.value("description").toString();
    SCOPED_TRACE(description.toStdString());
    ++counts.run;
    // Expectations that pass record no test part, so an unchanged count at the end of the loop
    // body means this case added no failure.
    const int failuresBefore = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    const QByteArray bson = Hex(c.value("canonical_bson"));
    TBSONDocument doc;
    try {
      // A throw here leaves the case counted as run but not passed, and continue skips the write
      // check.
      LoadDocumentFromBytes(doc, bson);
    } catch (const Exception &e) {
      ADD_FAILURE() << "valid document refused: " << e.Message().toStdString();
      continue;
    }
    const QByteArray written = SaveDocumentToBytes(doc);
    // The lookup needs the description to match exactly, non-ASCII characters included, as in the
    // symbol cases.
    const auto differently = WrittenDifferently().find({name, description});
    if (differently == WrittenDifferently().end()) {
      // Comparing hex text rather than raw bytes makes a failure print both documents as readable
      // hex.
      EXPECT_EQ(written.toHex().toUpper(), bson.toHex().toUpper());
    } else {
      // What is written instead must itself be stable.
      TBSONDocument again;
      // An exception from this reload is not caught here and ends the test for the whole file.
      LoadDocumentFromBytes(again, written);
      EXPECT_EQ(SaveDocumentToBytes(again).toHex(), written.toHex());
    }
    if (isDecimal) {
      // canonical_extjson is a JSON string inside the JSON file, so it is parsed a second time to
      // reach the value under test_key.
      const QJsonObject ext = QJsonDocument::fromJson(c.value("canonical_extjson").toString().toUtf8()).object();
      const QString expected = ext.value(testKey).toObject().value("$numberDecimal").toString();
      EXPECT_EQ(doc.Get_Item(testKey).ToText(), expected);
    }
    // The degenerate form is never decoded; the count only feeds the skipped summary.
    if (c.contains("degenerate_bson"))
      ++counts.skipped["degenerate_bson"];
    if (testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() == failuresBefore)
      ++counts.passed;
  }

  // A case passes only by throwing EBSONException. A load that returns fails EXPECT_TRUE, and any
  // other Exception is reported and not counted as passed.
  for (const QJsonValue &item : suite.value("decodeErrors").toArray()) {
    const QJsonObject c = item.toObject();
    SCOPED_TRACE(c.value("description").toString().toStdString());
    ++counts.run;
    TBSONDocument doc;
    bool refused = false;
    try {
      LoadDocumentFromBytes(doc, Hex(c.value("bson")));
    } catch (const EBSONException &) {
      refused = true;
    } catch (const Exception &e) {
      ADD_FAILURE() << "refused with an error of another class: " << e.Message().toStdString();
      continue;
    }
    EXPECT_TRUE(refused);
    // A refused document leaves nothing behind.
    EXPECT_EQ(doc.LiveCount(), 0);
    // Counted only when both expectations above held.
    if (refused && doc.LiveCount() == 0)
      ++counts.passed;
  }
  // Parse-error cases are never run; their number is only reported as skipped.
  const int parseErrors = static_cast<int>(suite.value("parseErrors").toArray().size());
  if (parseErrors > 0)
    counts.skipped["parseErrors"] += parseErrors;

  std::cout << "[ corpus   ] " << GetParam() << ": run " << counts.run << ", passed " << counts.passed;
  for (const auto &[part, n] : counts.skipped)
    std::cout << ", skipped " << n << " " << part.toStdString() << " (" << SkippedParts().at(part) << ")";
  std::cout << "\n";
}

// Must name every .json file in the corpus directory; the tables test compares only the count.
const char *const CorpusFiles[] = {
    "array.json",
    "binary.json",
    "boolean.json",
    "code.json",
    "code_w_scope.json",
    "datetime.json",
    "dbpointer.json",
    "dbref.json",
    "decimal128-1.json",
    "decimal128-2.json",
    "decimal128-3.json",
    "decimal128-4.json",
    "decimal128-5.json",
    "decimal128-6.json",
    "decimal128-7.json",
    "document.json",
    "double.json",
    "int32.json",
    "int64.json",
    "maxkey.json",
    "minkey.json",
    "multi-type.json",
    "multi-type-deprecated.json",
    "null.json",
    "oid.json",
    "regex.json",
    "string.json",
    "symbol.json",
    "timestamp.json",
    "top.json",
    "undefined.json",
};

// Test names may hold only letters, digits and underscores. Cutting 5 characters drops ".json",
// and the rest become underscores, so "multi-type-deprecated.json" turns into
// "multi_type_deprecated".
INSTANTIATE_TEST_SUITE_P(Files, BsonCorpus, testing::ValuesIn(CorpusFiles), [](const auto &info) {
  std::string name = info.param;
  name = name.substr(0, name.size() - 5);
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
});

// Every corpus file is in the list above, and every entry of the tables names
// a case that exists, so neither can go stale silently.
TEST(BsonCorpusTables, NameExistingFilesAndCases) {
  // Only the counts are compared, so a renamed file with the list left unchanged passes here but
  // fails to open in FileConforms.
  const QStringList files = QDir(QStringLiteral(QV_BSON_CORPUS_DIR)).entryList({"*.json"}, QDir::Files);
  EXPECT_EQ(static_cast<size_t>(files.size()), std::size(CorpusFiles));
  for (const auto &[key, reason] : WrittenDifferently()) {
    QFile file(QStringLiteral(QV_BSON_CORPUS_DIR "/") + key.first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << key.first.toStdString();
    bool found = false;
    // Only the valid cases are searched, because only they consult WrittenDifferently.
    for (const QJsonValue &c : QJsonDocument::fromJson(file.readAll()).object().value("valid").toArray())
      found = found || c.toObject().value("description").toString() == key.second;
    EXPECT_TRUE(found) << key.first.toStdString() << ": " << key.second.toStdString() << " (" << reason << ")";
  }
}

} // namespace
} // namespace quorvane
