#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvane {

// One command-line key as --help, the manual page and the shell completion
// describe it: its names (the first is the long one), what its value is, and
// what it does.
struct TUsageKey {
  enum class TValue { Text, File, Choice };
  QStringList Names;
  QString Placeholder; // "FILE", "HOST", ... shown after the first name
  QString Text;
  TValue Value = TValue::Text;
  QStringList Choices; // what completion offers for a Choice
};

struct TUsageGroup {
  QString Title;
  std::vector<TUsageKey> Keys;
};

// A term and its explanation: an exit status, a variable, a file, an example.
struct TUsageTerm {
  QString Term;
  QString Text;
};

struct TUsage {
  QString Summary;                 // the manual page's one line
  std::vector<TUsageTerm> Synopsis; // the ways to start the program
  QStringList Description;         // paragraphs before the keys
  std::vector<TUsageGroup> Groups;
  QStringList Notes; // paragraphs after the keys
  std::vector<TUsageTerm> ExitStatus, Environment, Files, Examples;
};

// Everything the program tells of its command line, from which --help, the
// manual page and the completion are written.
const TUsage &Usage();

// What --help prints: the command-line keys, the exit statuses and the files.
QString UsageText();
// quorvane(1) in the man macros.
QString ManualPage();
// A bash completion of the keys and their values.
QString BashCompletion();
// What --version prints.
QString VersionText();

// The informational requests answered before anything starts.
enum class InfoRequest { None, Help, Version };
InfoRequest FindInfoRequest(const QStringList &arguments);

} // namespace quorvane
