#pragma once

#include "app/GlobalStore.h"
#include "db/DBObjectFactory.h"

namespace quorvane {
using TDBGlobalStore = TGlobalStore<TDBObjectFactory>;
}
