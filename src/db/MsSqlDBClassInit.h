#pragma once

namespace quorvane {

// Makes the SQL Server classes of the destination side creatable by name:
// the provider and the logon settings.
void RegisterMsSqlDBClasses();

} // namespace quorvane
