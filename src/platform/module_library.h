#pragma once

#include <QString>
#include <QtGlobal>

namespace kelvarin {

// `symbol` of the module `fileName`, looked for beside the program first, then at `builtPath`,
// where the build put it. Null when neither loads; `reasons` then holds each attempt's error.
// A module once loaded stays loaded: what it made runs its code.
[[nodiscard]] QFunctionPointer resolveModule(const char* fileName, const char* builtPath, const char* symbol,
                                             QString& reasons);

} // namespace kelvarin
