#pragma once

#include "app/Object.h"

#include <QString>

namespace quorvane {

// An option object a session keeps in its file: it saves its keys to and
// loads them from one section of a session file and compares its saved
// values with another object of its class.
class TDataConvertModel : public TObject {
public:
  virtual void SaveToFile(const QString &fileName, const QString &section) = 0;
  virtual void LoadFromFile(const QString &fileName, const QString &section) = 0;
  virtual bool Equals(const TDataConvertModel &other) const = 0;
  // Runs once the keys are loaded.
  virtual void AfterLoad() {}
  // For the debug log.
  virtual void Describe(QString &text) const { text = QStringLiteral("DataConvertModel class ") + ClassName(*this); }
};

} // namespace quorvane
