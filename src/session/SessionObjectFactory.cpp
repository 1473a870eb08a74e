/*
 * Builds sessions and their parts from a convert type. The type comes from a session file's
 * header, or else from its file extension looked up in the Extensions table. NewSession creates
 * the source set, destination set and item map, choosing among one-to-one, many-to-one and
 * many-to-many by whether the source and destination types contain "Set". It then applies the
 * per-type file settings. Concrete option objects are found by role in SourceRoles or DestRoles
 * and created by class name, so Fill must fill those tables before anything is built.
 */
#include "session/SessionObjectFactory.h"

#include "app/RttiUtil.h"
#include "engine/Outputers.h"
#include "session/ConvertSession.h"
#include "session/SessionExecutor.h"

#include <QFileInfo>

namespace quorvane {

void TConvertSessionObjectFactory::Fill() {
  FillExtensions();
  FillFileSettings();
  FillRoleClasses();
}

bool TConvertSessionObjectFactory::IsSessionFile(const QString &fileName) const {
  // Extensions keys carry their leading full stop, so the suffix gets one added before the
  // compare. A name with no suffix is never a session file.
  const QString suffix = QFileInfo(fileName).suffix();
  if (suffix.isEmpty())
    return false;
  const QString extension = QLatin1Char('.') + suffix;
  // Files copied from other systems often carry their extension in capitals.
  for (const auto &[ext, type] : Extensions)
    if (ext.compare(extension, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

QString TConvertSessionObjectFactory::GetConvertTypeByExt(const QString &extension) const {
  // The first case-insensitive match wins. An unknown extension gives an empty type.
  for (const auto &[ext, type] : Extensions)
    if (ext.compare(extension, Qt::CaseInsensitive) == 0)
      return type;
  return QString();
}

TSessionFileSetting TConvertSessionObjectFactory::GetFileSetting(const QString &convertType) const {
  // An unknown type gives a default setting. Its empty SectionName leaves the session's "Convert"
  // in place.
  return FileSettings.value(convertType);
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::LoadSession(const QString &fileName) {
  std::unique_ptr<TConvertTypeOptions> type = TConvertTypeOptions::CreateFromSessionFile(fileName);
  if (!type) {
    const QString suffix = QFileInfo(fileName).suffix();
    // Used only when the header gives no kind. A file with neither a known header nor a known
    // extension gets an empty convert type.
    type = TConvertTypeOptions::CreateByConvertType(suffix.isEmpty() ? QString()
                                                                     : GetConvertTypeByExt(QLatin1Char('.') + suffix));
  }
  auto session = NewSession(*type);
  session->LoadFromFile(fileName);
  // The kind the session was made as is the kind it is: keys that say
  // otherwise (a header that was not found, another section's) do not
  // change its shape.
  TConvertTypeOptions &loaded = session->ConvertTypeOptions();
  // Loading may have replaced these keys. They are set back, so the session's type still matches
  // the set and map objects it was built with.
  loaded.ConvertType = type->ConvertType;
  loaded.SourceType = type->SourceType;
  loaded.DestType = type->DestType;
  return session;
}

std::unique_ptr<TConvertSessionExecutor> TConvertSessionObjectFactory::NewExecutor() {
  return std::make_unique<TConvertSessionExecutor>();
}

std::unique_ptr<TConvertOutputer> TConvertSessionObjectFactory::NewOutputer(const QString &, const QString &logFile) {
  auto outputer = std::make_unique<TLogConvertOutputer>();
  outputer->SetLogFile(logFile);
  return outputer;
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::NewSession(const TConvertTypeOptions &type) {
  // A copy is owned by the session, so the caller keeps its own type object.
  auto copy = std::make_unique<TConvertTypeOptions>();
  copy->ConvertType = type.ConvertType;
  copy->SourceType = type.SourceType;
  copy->DestType = type.DestType;
  copy->SourceStoreType = type.SourceStoreType;
  // All three parts are made before the session exists. If one raises, the parts already made are
  // freed and no half-built session is returned.
  auto source = NewSourceSetOptions(*copy);
  auto dest = NewDestSetOptions(*copy);
  auto itemMap = NewItemMapOptions(*copy);
  auto session =
      std::make_unique<TConvertSession>(std::move(copy), std::move(source), std::move(dest), std::move(itemMap));
  const TSessionFileSetting setting = GetFileSetting(type.ConvertType);
  if (!setting.SectionName.isEmpty())
    session->SectionName = setting.SectionName;
  session->DefaultExt = setting.DefaultExt;
  session->FileFilter = setting.FileFilter;
  session->RecentListKey = setting.RecentListKey;
  return session;
}

// Always raises; the creators below reach it only for a shape none of them handles. For example,
// SourceType "Query" with DestType "TableSet" is neither one-to-one, many-to-one nor many-to-many.
void TConvertSessionObjectFactory::ShapeError(const char *creator, const TConvertTypeOptions &type) const {
  QString text;
  type.Describe(text);
  throw Exception(QStringLiteral("TConvertSessionObjectFactory.") + QString::fromLatin1(creator) +
                  QStringLiteral(" Error ConvertTypeOptions: ") + text);
}

std::unique_ptr<TSourceSetOptions> TConvertSessionObjectFactory::NewSourceSetOptions(const TConvertTypeOptions &type) {
  if (type.IsOneToOne())
    return std::make_unique<T1ItemSourceSetOptions>(NewSourceOptions(type.SourceType));
  // For example, "MongoCollectionSet" gives "MongoCollection": set sources build their options for
  // one item type.
  const QString itemType = TConvertTypeOptions::ItemTypeOf(type.SourceType);
  if (type.IsManyToOne() || type.IsManyToMany())
    return std::make_unique<TNItemSourceSetOptions>(NewSourceOptions(itemType), NewSourceSetChoiceOptions(itemType),
                                                    type.IsManyToOne() ? QStringLiteral("SetTypeNTo1")
                                                                       : QStringLiteral("SetTypeNToN"));
  ShapeError("NewSourceSetOptions", type);
}

std::unique_ptr<TDestSetOptions> TConvertSessionObjectFactory::NewDestSetOptions(const TConvertTypeOptions &type) {
  // In many-to-one the destination is not a set, so its type is used as it stands.
  if (type.IsOneToOne() || type.IsManyToOne())
    return std::make_unique<T1ItemDestSetOptions>(NewDestOptions(type.DestType));
  if (type.IsManyToMany()) {
    const QString itemType = TConvertTypeOptions::ItemTypeOf(type.DestType);
    return std::make_unique<TNItemDestSetOptions>(NewDestOptions(itemType), NewDestSetContainOptions(itemType));
  }
  ShapeError("NewDestSetOptions", type);
}

std::unique_ptr<TItemMapOptions> TConvertSessionObjectFactory::NewItemMapOptions(const TConvertTypeOptions &type) {
  if (type.IsOneToOne())
    return std::make_unique<T1To1ItemMapOptions>();
  if (type.IsManyToOne())
    return std::make_unique<TNTo1ItemMapOptions>();
  if (type.IsManyToMany())
    return std::make_unique<TNToNItemMapOptions>(NewItemMapSourceColumnOptions(type.SourceType),
                                                 NewItemMapDestColumnOptions(type.DestType));
  ShapeError("NewItemMapOptions", type);
}

QString TConvertSessionObjectFactory::RoleClass(bool source, const QString &type, const QString &role) const {
  const auto &roles = source ? SourceRoles : DestRoles;
  const QString where = source ? QStringLiteral("GetSourceTypeClass") : QStringLiteral("GetDestTypeClass");
  const QString what = source ? QStringLiteral("SourceType/ClassType: ") : QStringLiteral("DestType/ClassType: ");
  const auto list = roles.constFind(role);
  // An unknown role and a type with no class for a known role raise separate errors, so the
  // message says which lookup failed.
  if (list == roles.constEnd())
    throw Exception(QStringLiteral("TConvertSessionObjectFactory.") + where +
                    QStringLiteral(" TryGetValue False Error ") + what + type + QLatin1Char('/') + role);
  // Csv and Tsv share the class registered for Txt.
  const QString lookup = type == QLatin1String("Csv") || type == QLatin1String("Tsv") ? QStringLiteral("Txt") : type;
  const QString name = list->value(lookup);
  if (name.isEmpty())
    throw Exception(QStringLiteral("TConvertSessionObjectFactory.") + where + QStringLiteral(" Result Empty Error ") +
                    what + type + QLatin1Char('/') + role);
  return name;
}

std::unique_ptr<TDataConvertModel> TConvertSessionObjectFactory::CreateRole(bool source, const QString &type,
                                                                            const QString &role) {
  const QString name = RoleClass(source, type, role);
  // For example, a class name "MongoSourceOptions" is created as
  // "UMongoSourceOptions.TMongoSourceOptions".
  return TRttiUtil::CreateObjectAs<TDataConvertModel>(QLatin1Char('U') + name + QStringLiteral(".T") + name);
}

std::unique_ptr<TSourceOptions> TConvertSessionObjectFactory::NewSourceOptions(const QString &sourceType) {
  return TRttiUtil::CastOwned<TSourceOptions>(CreateRole(true, sourceType, QStringLiteral("SourceOptions")));
}

std::unique_ptr<TDestOptions> TConvertSessionObjectFactory::NewDestOptions(const QString &destType) {
  return TRttiUtil::CastOwned<TDestOptions>(CreateRole(false, destType, QStringLiteral("DestOptions")));
}

std::unique_ptr<TSourceSetChoiceOptions>
TConvertSessionObjectFactory::NewSourceSetChoiceOptions(const QString &itemType) {
  return TRttiUtil::CastOwned<TSourceSetChoiceOptions>(
      CreateRole(true, itemType, QStringLiteral("SourceSetChoiceOptions")));
}

std::unique_ptr<TDestSetContainOptions>
TConvertSessionObjectFactory::NewDestSetContainOptions(const QString &itemType) {
  return TRttiUtil::CastOwned<TDestSetContainOptions>(
      CreateRole(false, itemType, QStringLiteral("DestSetContainOptions")));
}

} // namespace quorvane
