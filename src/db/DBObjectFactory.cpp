#include "db/DBObjectFactory.h"

#include <utility>

namespace quorvane {

TDBObjectFactory::TDBObjectFactory(QString dbType) : dbType_(std::move(dbType)) {}

TDBObjectFactory::~TDBObjectFactory() = default;

QString TDBObjectFactory::GetDBType() const { return dbType_; }

} // namespace quorvane
