#pragma once

#include "app/GlobalStore.h"
#include "mongo/source/MongoObjectFactory.h"

namespace quorvane {
using TMongoGlobalStore = TGlobalStore<TMongoObjectFactory>;
}
