#pragma once

#include "app/GlobalStore.h"

namespace quorvane {

class TSessionObjectFactory;
// Holds the session object factory, which creates the role objects of every
// conversion kind.
using TConvertGlobalStore = TGlobalStore<TSessionObjectFactory>;

} // namespace quorvane
