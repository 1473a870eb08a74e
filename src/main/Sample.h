#pragma once

#include <QString>

namespace quorvane {

// The sample script of an installed program (share/quorvane/sample beside
// the program's bin folder), or empty when there is none.
QString SampleScript();

// Runs the bundled sample into `folder` and returns its exit status, or says
// why it cannot and returns 1.
int RunSample(const QString &folder);

} // namespace quorvane
