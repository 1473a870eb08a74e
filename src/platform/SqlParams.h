#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvane {

// SQL text with its ":name" parameters turned into ODBC's "?" markers.
struct TParsedSql {
  QString text;                     // the SQL with every ":name" replaced by "?"
  QStringList markers;              // the parameter name of each "?", in order; a name may repeat
  QStringList names;                // each name once, in order of first use
  std::vector<qsizetype> positions; // where each marker's ":name" starts in the original text
};

// Finds the ":name" parameters (a letter or "_" first, then letters, digits
// and "_"). Text in quotes ('...', "..."), brackets ([...]) and comments
// (-- to the end of the line, /* ... */) is left alone, and so are "::" (a
// PostgreSQL cast) and a colon followed by anything else.
TParsedSql ParseNamedParams(const QString &sql);

} // namespace quorvane
