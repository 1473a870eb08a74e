#pragma once

#include "app/GlobalStore.h"
#include "db/DBConvertObjectFactory.h"

namespace quorvane {
using TDBConvertGlobalStore = TGlobalStore<TDBConvertObjectFactory>;
}
