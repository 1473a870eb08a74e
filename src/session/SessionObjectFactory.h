#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace quorvane {

class TConvertOutputer;
class TConvertSession;
class TConvertSessionExecutor;
class TConvertTypeOptions;
class TDestOptions;
class TDestSetOptions;
class TItemMapOptions;
class TSourceOptions;
class TSourceSetOptions;
class TDataConvertModel;
class TDestSetContainOptions;
class TItemMapDestColumnOptions;
class TItemMapSourceColumnOptions;
class TSourceSetChoiceOptions;

// What a kind of session files looks like: its recent-list key, file-dialog
// filter, extension and section.
struct TSessionFileSetting {
  QString RecentListKey;
  QString FileFilter;
  QString DefaultExt;
  QString SectionName;
};

// Makes the sessions of every conversion kind and their role objects.
class TSessionObjectFactory {
public:
  virtual ~TSessionObjectFactory() = default;
  virtual bool IsSessionFile(const QString &fileName) const = 0;
  virtual std::unique_ptr<TConvertSession> LoadSession(const QString &fileName) = 0;
  virtual std::unique_ptr<TConvertSessionExecutor> NewExecutor() = 0;
  virtual std::unique_ptr<TConvertOutputer> NewOutputer(const QString &sessionFile, const QString &logFile) = 0;
};

// Builds a session from its kind: the set objects by the kind's shape, the
// source and destination options by the role classes registered for the
// item types. A subclass fills the stores.
class TConvertSessionObjectFactory : public TSessionObjectFactory {
public:
  // Fills the stores (extensions, file settings, role classes).
  void Fill();

  // The extension (with its full stop) is one of the kinds', letter case
  // ignored.
  bool IsSessionFile(const QString &fileName) const override;
  std::unique_ptr<TConvertSession> LoadSession(const QString &fileName) override;
  std::unique_ptr<TConvertSessionExecutor> NewExecutor() override;
  std::unique_ptr<TConvertOutputer> NewOutputer(const QString &sessionFile, const QString &logFile) override;

  std::unique_ptr<TConvertSession> NewSession(const TConvertTypeOptions &type);
  std::unique_ptr<TSourceSetOptions> NewSourceSetOptions(const TConvertTypeOptions &type);
  std::unique_ptr<TDestSetOptions> NewDestSetOptions(const TConvertTypeOptions &type);
  std::unique_ptr<TItemMapOptions> NewItemMapOptions(const TConvertTypeOptions &type);
  std::unique_ptr<TSourceOptions> NewSourceOptions(const QString &sourceType);
  std::unique_ptr<TDestOptions> NewDestOptions(const QString &destType);
  std::unique_ptr<TSourceSetChoiceOptions> NewSourceSetChoiceOptions(const QString &itemType);
  std::unique_ptr<TDestSetContainOptions> NewDestSetContainOptions(const QString &itemType);
  virtual std::unique_ptr<TItemMapSourceColumnOptions> NewItemMapSourceColumnOptions(const QString &sourceType) = 0;
  virtual std::unique_ptr<TItemMapDestColumnOptions> NewItemMapDestColumnOptions(const QString &destType) = 0;

  // The kind of an extension (letter case ignored), empty when none.
  QString GetConvertTypeByExt(const QString &extension) const;
  TSessionFileSetting GetFileSetting(const QString &convertType) const;

protected:
  virtual void FillExtensions() = 0;
  virtual void FillFileSettings() = 0;
  virtual void FillRoleClasses() = 0;

  // ".uld" -> "MongoCollectionToTable"
  std::vector<std::pair<QString, QString>> Extensions;
  QHash<QString, TSessionFileSetting> FileSettings;
  // role -> type -> class name without its leading "T"
  QHash<QString, QHash<QString, QString>> SourceRoles;
  QHash<QString, QHash<QString, QString>> DestRoles;

private:
  QString RoleClass(bool source, const QString &type, const QString &role) const;
  std::unique_ptr<TDataConvertModel> CreateRole(bool source, const QString &type, const QString &role);
  [[noreturn]] void ShapeError(const char *creator, const TConvertTypeOptions &type) const;
};

} // namespace quorvane
