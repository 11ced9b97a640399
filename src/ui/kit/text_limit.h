// A length limit on a one-line field that refuses growth and never cuts.
#pragma once

#include <QtGlobal>

class QLineEdit;

namespace kelvarin {

// Refuses any edit that would make the field's text longer than `units` UTF-16 units, a
// keystroke, paste or input-method commit whole, so no edit ends in half a surrogate pair.
// A text already longer (set by code, or stored that way) stays whole and may only shrink.
// Replaces QLineEdit's maximum length, which cuts what is set and splits pasted pairs.
void limitGrowth(QLineEdit* field, qsizetype units);

} // namespace kelvarin
