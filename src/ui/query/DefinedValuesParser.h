#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace quorvane {

// The substitution variables of a SQL script: "DEFINE name=value" lines
// define them (blanks around "=" allowed, double quotes keep a value with
// blanks together), and "&&name" references are replaced by their values.
// References to names never defined stay as they are; DEFINE lines stay in
// the script.
class TDefinedValuesParser {
public:
  // Collects the definitions of the script.
  void Collect(const QString &script);
  // The script with every defined reference replaced.
  QString Replace(const QString &script) const;
  // name=value, one per definition.
  const QStringList &DefinedValues() const { return values_; }

private:
  QStringList values_;
};

// The statements of a script: split at ";" and at lines holding only GO,
// outside quotes, brackets and comments; empty statements dropped.
QStringList SplitSqlStatements(const QString &script);

// The macros of a script: "&name" outside quotes and comments (an "&&"
// reference is no macro), each name once, in order.
QStringList MacroNames(const QString &script);
// The script with every "&name" macro outside quotes and comments replaced
// by its value.
QString ReplaceMacros(const QString &script, const QHash<QString, QString> &values);

// Whether a script is a query whose rows are shown (it starts with select,
// with, pragma, show, values or explain), not statements to run for their
// affected rows.
bool IsRowQuery(const QString &script);

} // namespace quorvane
