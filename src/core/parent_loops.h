// Parent links that sync brought together from two devices can form a loop (one device moved
// X under Y while another moved Y under X). Trees must still show every member, and the same
// way on every device: each loop is cut at its smallest id, which is then shown as a root.
// No row is written for that; a later move of any member mends the loop for good.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace kelvarin {

// The members to show as roots, one per loop. `parentOf` maps each member of the list to its
// parent; a parent that is no key of the map lies outside the list and ends the walk.
[[nodiscard]] QSet<QString> parentLoopCuts(const QHash<QString, QString>& parentOf);

} // namespace kelvarin
