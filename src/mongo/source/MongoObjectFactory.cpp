/*
 * Builds the process's MongoDB logon together with a catalogue bound to that logon's connection,
 * and takes them down catalogue first. Also gives the convert factory a reader over its
 * connection.
 */
#include "mongo/source/MongoObjectFactory.h"

#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoConvertObjectFactory.h"
#include "mongo/source/MongoDictionary.h"
#include "mongo/source/MongoLogon.h"
#include "mongo/source/MongoReader.h"
#include "platform/Exception.h"

namespace quorvane {

TMongoObjectFactory::TMongoObjectFactory()
    : logon_(std::make_unique<TMongoLogon>()), dictionary_(std::make_unique<TMongoDictionary>()) {
  // The dictionary keeps a pointer into the logon's connection, so the logon must outlive it.
  dictionary_->SetConnection(&logon_->GetConnection());
}

TMongoObjectFactory::~TMongoObjectFactory() {
  // The dictionary goes first so that it never outlives the connection it points into.
  dictionary_.reset();
  logon_.reset();
}

TMongoConnection &TMongoObjectFactory::GetConnection() { return logon_->GetConnection(); }

std::unique_ptr<TMongoReader> TMongoConvertObjectFactory::CreateReader() {
  // Without a connection the reader would have nothing to stand on, so this raises instead.
  if (!connection_)
    throw EInvalidOperation(QStringLiteral("No MongoDB connection for the reader"));
  return std::make_unique<TMongoReader>(*connection_);
}

// Gives an empty name when there is no connection.
QString TMongoConvertObjectFactory::CurrentDatabase() const { return connection_ ? connection_->Database : QString(); }

} // namespace quorvane
