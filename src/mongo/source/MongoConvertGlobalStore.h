#pragma once

#include "app/GlobalStore.h"
#include "mongo/source/MongoConvertObjectFactory.h"

namespace quorvane {
using TMongoConvertGlobalStore = TGlobalStore<TMongoConvertObjectFactory>;
}
