#pragma once

namespace quorvane {

// Makes the SQL Server classes of the destination side creatable by name:
// the provider, the logon settings, the dialect helper and the catalogue.
void RegisterMsSqlDBClasses();
// The same for the PostgreSQL and SQLite destinations.
void RegisterPostgresDBClasses();
void RegisterSqliteDBClasses();
// Every destination dialect.
void RegisterDBClasses();

} // namespace quorvane
