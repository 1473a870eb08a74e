#pragma once

#include <QString>

namespace quorvane {

// Tuning values from config.ini in the application data folder, read once
// at start-up; a user writes the file, the program never does.
struct TConfigIni {
  // [DBImport] DefaultFieldType: the column type for string fields, when set.
  QString DefaultFieldType;
  // [DBRead] ReadBuffer (or [Unload] ReadBuffer when it reads exactly 50).
  int ReadBuffer = 50;
  // [DBExport] NotCreateEmptyExportFile.
  bool NotCreateEmptyExportFile = false;
  // [Wizard] ColumnSample: how many documents the source pages read to find
  // a source's columns (0: only the first documents of the preview).
  int ColumnSample = 1000;
};

// The values read by LoadConfigIni (defaults before).
const TConfigIni &ConfigIni();
// Reads config.ini when it exists; creates the application data folder.
void LoadConfigIni();

} // namespace quorvane
