/*
 * Keeps name-value pairs in insertion order. Lookups go through Find, which tries an exact match
 * before a case-insensitive one.
 */
#include "platform/NameValues.h"

namespace quorvane {

// Two passes, so that "Key" finds "Key" even when "KEY" comes earlier in the list.
int TNameValues::Find(const QString &name) const {
  // A name spelt exactly wins over one that differs only in case.
  for (int i = 0; i < Count(); ++i)
    if (items_[i].first == name)
      return i;
  for (int i = 0; i < Count(); ++i)
    if (items_[i].first.compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QString TNameValues::ValueExact(const QString &name) const {
  for (const auto &[n, v] : items_)
    if (n == name)
      return v;
  return {};
}

QString TNameValues::Value(const QString &name) const {
  const int i = Find(name);
  return i < 0 ? QString() : items_[i].second;
}

void TNameValues::SetValue(const QString &name, const QString &value) {
  const int i = Find(name);
  if (i < 0)
    items_.emplace_back(name, value);
  else
    items_[i].second = value;
}

QStringList TNameValues::Names() const {
  QStringList names;
  for (const auto &item : items_)
    names << item.first;
  return names;
}

} // namespace quorvane
