#pragma once

// What the benchmark programs share: the peak memory of the process and one
// item run through the conversion item and the record loop.

#include "engine/ConvertItem.h"
#include "engine/ConvertOptions.h"
#include "engine/Converter.h"

#include <sys/resource.h>

namespace quorvane::bench {

// The peak resident size of this process so far, in KiB.
inline long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The CPU time of this process so far, every thread, in seconds.
inline double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One item from the source into the destination with no bad row allowed,
// all rows; the counts of the run.
struct TItemRun {
  int ConvertedRows = 0;
  int ErrorRows = 0;
  QString LastError;
};

inline TItemRun ConvertOne(TSourceOptions &source, TDestOptions &dest) {
  TConvertRowsSelectOptions rowsSelect;
  TConvertMiscOptions misc;
  misc.ErrorsToAllow = 0;
  TConvertItem item;
  item.SourceOptions = &source;
  item.DestOptions = &dest;
  item.RowsSelectOptions = &rowsSelect;
  item.MiscOptions = &misc;
  TGridDataConverter converter;
  item.Prepare();
  item.ConfigConverter(converter);
  converter.Execute();
  return {converter.Status().ConvertedRows, converter.Status().ErrorRows, converter.Status().LastError};
}

} // namespace quorvane::bench
