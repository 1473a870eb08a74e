/*
 * Builds the dialect's writer and date-format parser by class name, taking the type word from the
 * bound connection's provider.
 */
#include "db/DBConvertObjectFactory.h"

#include "app/DBTypeNames.h"
#include "app/RttiUtil.h"
#include "db/DBWriter.h"
#include "platform/Exception.h"
#include "platform/UniConnection.h"

namespace quorvane {

TDBConvertObjectFactory::TDBConvertObjectFactory() = default;

TDBConvertObjectFactory::~TDBConvertObjectFactory() = default;

QString TDBConvertObjectFactory::GetDBType() const {
  // Without a connection the result is a null QString.
  return connection_ ? NormalizeDBType(connection_->ProviderName) : QString();
}

std::unique_ptr<TUniDBWriter> TDBConvertObjectFactory::CreateWriter() const {
  if (connection_ == nullptr)
    throw EInvalidOperation(QStringLiteral("The converter factory has no connection"));
  // The class name joins the type word with the role; the new writer is then bound to the same
  // connection.
  auto writer = TRttiUtil::CreateObjectAs<TUniDBWriter>(DialectClassName(GetDBType(), QStringLiteral("Writer")));
  writer->SetConnection(connection_);
  return writer;
}

// Static: it needs no connection, so a parser can be made for any type word given.
std::unique_ptr<TDateFormatParser> TDBConvertObjectFactory::CreateDateFormatParser(const QString &dbType) {
  return TRttiUtil::CreateObjectAs<TDateFormatParser>(DialectClassName(dbType, QStringLiteral("DateFormatParser")));
}

} // namespace quorvane
