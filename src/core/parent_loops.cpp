#include "core/parent_loops.h"

#include <QList>

#include <algorithm>

namespace kelvarin {

QSet<QString> parentLoopCuts(const QHash<QString, QString>& parentOf) {
    enum class Mark { onPath, done };
    QHash<QString, Mark> marks;
    marks.reserve(parentOf.size());
    QSet<QString> cuts;
    QList<QString> path;
    for (auto start = parentOf.cbegin(); start != parentOf.cend(); ++start) {
        if (marks.contains(start.key()))
            continue;
        path.clear();
        // Each walk ends at a root, outside the list, at a member walked before, or on its own
        // path: then the path's tail from that member is one loop, seen exactly once.
        QString at = start.key();
        while (parentOf.contains(at) && !marks.contains(at)) {
            marks.insert(at, Mark::onPath);
            path.append(at);
            at = parentOf.value(at);
        }
        if (marks.value(at, Mark::done) == Mark::onPath && parentOf.contains(at)) {
            QString smallest = at;
            for (qsizetype i = path.lastIndexOf(at); i < path.size(); ++i)
                smallest = std::min(smallest, path[i]);
            cuts.insert(smallest);
        }
        for (const QString& id : std::as_const(path))
            marks.insert(id, Mark::done);
    }
    return cuts;
}

} // namespace kelvarin
