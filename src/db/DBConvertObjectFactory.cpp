#include "db/DBConvertObjectFactory.h"

namespace quorvane {

TDBConvertObjectFactory::TDBConvertObjectFactory() = default;

TDBConvertObjectFactory::~TDBConvertObjectFactory() = default;

} // namespace quorvane
