#pragma once

#include <QString>
#include <QStringList>

namespace quorvane {

// A most-recently-used list of file names kept per user under
// "Software\Velmora\Quorvane\<name>": the newest first, never one twice.
class TRecentList {
public:
  static constexpr int Capacity = 10;

  explicit TRecentList(QString name) : name_(std::move(name)) {}

  QStringList Files() const;
  // Puts the file at the top. The list is a convenience: a registry that
  // cannot be written leaves it as it was.
  void Add(const QString &fileName);

private:
  QString Key() const;
  QString name_;
};

} // namespace quorvane
