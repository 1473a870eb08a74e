#include "db/MsSqlDBClassInit.h"

#include "app/RttiUtil.h"
#include "db/MsSqlDBLogonOption.h"
#include "db/UniProvider.h"

namespace quorvane {

void RegisterMsSqlDBClasses() {
  // The provider's registered name has no unit prefix of its own.
  TRttiUtil::RegisterCreator(ProviderClassName(QStringLiteral("SQLServer")),
                             [] { return std::unique_ptr<TObject>(std::make_unique<TSQLServerUniProvider>()); });
  TRttiUtil::RegisterClass<TMsSqlDBLogonOption>();
}

} // namespace quorvane
