// What the interface keeps for the rest of the run, across the windows the resident app
// builds and drops: held in memory only, never written anywhere.
#pragma once

#include <QString>

namespace kelvarin {

struct SessionMemory {
    // The quick-add line a dismissed sheet left; the next sheet opens with it. Empty once a
    // task was added.
    QString quickAddDraft;
    // The home shell's place: the selected route key and the narrow layout's tab.
    QString homeKey = QStringLiteral("today");
    int homeTab = 1;
};

} // namespace kelvarin
