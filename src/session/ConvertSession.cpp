#include "session/ConvertSession.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "platform/MyIniFile.h"

#include <QFile>

namespace quorvane {

namespace {

const QString kKeys[] = {QStringLiteral("ConvertType"), QStringLiteral("SourceType"), QStringLiteral("DestType"),
                         QStringLiteral("SourceStoreType")};

} // namespace

void TConvertTypeOptions::SaveToFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  const QString *values[] = {&ConvertType, &SourceType, &DestType, &SourceStoreType};
  for (int i = 0; i < 4; ++i)
    ini.WriteString(section, kKeys[i], *values[i]);
}

void TConvertTypeOptions::LoadFromFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  QString *values[] = {&ConvertType, &SourceType, &DestType, &SourceStoreType};
  for (int i = 0; i < 4; ++i)
    *values[i] = ini.ReadString(section, kKeys[i]);
}

bool TConvertTypeOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TConvertTypeOptions *>(&other);
  return o && ConvertType == o->ConvertType && SourceType == o->SourceType && DestType == o->DestType &&
         SourceStoreType == o->SourceStoreType;
}

void TConvertTypeOptions::Describe(QString &text) const {
  text = QStringLiteral("ConvertType: %1, SourceType: %2, DestType: %3, SourceStoreType: %4")
             .arg(ConvertType, SourceType, DestType, SourceStoreType);
}

std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::CreateByConvertType(const QString &convertType) {
  auto type = std::make_unique<TConvertTypeOptions>();
  type->ConvertType = convertType;
  const qsizetype to = convertType.indexOf(QLatin1String("To"));
  if (to >= 0) {
    type->SourceType = convertType.left(to);
    type->DestType = convertType.mid(to + 2);
  }
  return type;
}

std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::CreateFromSessionFile(const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return nullptr;
  const QString text = QString::fromUtf8(file.readAll()).toLower();
  QString section;
  for (const char *name : {"Load", "Unload", "Import", "Export", "Convert"})
    if (text.contains(QLatin1Char('[') + QString::fromLatin1(name).toLower() + QLatin1Char(']'))) {
      section = QString::fromLatin1(name);
      break;
    }
  if (section.isEmpty())
    return nullptr;
  auto type = std::make_unique<TConvertTypeOptions>();
  type->LoadFromFile(fileName, section);
  if (type->SourceType.isEmpty() || type->DestType.isEmpty())
    return nullptr;
  return type;
}

QString TConvertTypeOptions::ItemsWord(const QString &sourceType) {
  if (sourceType == QLatin1String("TableSet"))
    return QStringLiteral("tables");
  if (sourceType == QLatin1String("MongoCollectionSet"))
    return QStringLiteral("collections");
  return QStringLiteral("files");
}

bool T1ItemSourceSetOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const T1ItemSourceSetOptions *>(&other);
  return o && options_->Equals(o->SourceOptions());
}

bool T1ItemDestSetOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const T1ItemDestSetOptions *>(&other);
  return o && options_->Equals(o->DestOptions());
}

TConvertSession::TConvertSession(std::unique_ptr<TConvertTypeOptions> type, std::unique_ptr<TSourceSetOptions> source,
                                 std::unique_ptr<TDestSetOptions> dest, std::unique_ptr<TItemMapOptions> itemMap)
    : type_(std::move(type)), source_(std::move(source)), dest_(std::move(dest)), itemMap_(std::move(itemMap)),
      rows_(std::make_unique<TConvertRowsSelectOptions>()), misc_(std::make_unique<TConvertMiscOptions>()) {
  itemMap_->SetSets(source_.get(), dest_.get());
}

TConvertSession::~TConvertSession() = default;

std::vector<TDataConvertModel *> TConvertSession::Models() const {
  return {type_.get(), source_.get(), dest_.get(), itemMap_.get(), rows_.get(), misc_.get()};
}

void TConvertSession::SaveModels(const QString &fileName) {
  if (SectionName.isEmpty())
    SectionName = QStringLiteral("Convert");
  for (TDataConvertModel *model : Models())
    model->SaveToFile(fileName, SectionName);
}

void TConvertSession::LoadFromFile(const QString &fileName) {
  FileName = fileName;
  for (TDataConvertModel *model : Models())
    model->LoadFromFile(fileName, SectionName);
}

bool TConvertSession::Equals(const TConvertSession &other) const {
  const auto mine = Models();
  const auto theirs = other.Models();
  for (size_t i = 0; i < mine.size(); ++i)
    if (!mine[i]->Equals(*theirs[i]))
      return false;
  return true;
}

void TConvertSession::ConfigOne(int index) {
  itemMap_->SelectItem(index);
  TLogger &log = TLog::Global();
  for (TDataConvertModel *model : Models()) {
    QString text;
    model->Describe(text);
    log.Debug(text);
  }
  item_.MultiItem = ItemCount() > 1;
  item_.DestType = type_->DestType;
  item_.SourceOptions = &source_->SourceOptions();
  item_.DestOptions = &dest_->DestOptions();
  item_.RowsSelectOptions = rows_.get();
  item_.MiscOptions = misc_.get();
}

QString TConvertSession::Description() const {
  return QStringLiteral("From : ") + source_->Description() + QStringLiteral("\r\nTo : ") + dest_->Description();
}

} // namespace quorvane
