#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace quorvane {

// Ordered name=value lines; names compare without case (a name spelt exactly
// wins over one that differs only in case), and the first line of a name is
// the one that counts.
class TNameValues {
public:
  QString Value(const QString &name) const;
  // The value of a name spelt exactly so; empty when there is none.
  QString ValueExact(const QString &name) const;
  bool Contains(const QString &name) const { return Find(name) >= 0; }
  // Replaces the value of the name, or appends a line for it.
  void SetValue(const QString &name, const QString &value);
  QStringList Names() const;
  int Count() const { return static_cast<int>(items_.size()); }
  const std::vector<std::pair<QString, QString>> &Items() const { return items_; }
  void Clear() { items_.clear(); }

private:
  int Find(const QString &name) const;
  std::vector<std::pair<QString, QString>> items_;
};

} // namespace quorvane
