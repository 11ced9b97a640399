// What the calendar views share: `CalendarPalette` (their fixed light and dark colours and
// the mapping of any project colour onto eleven event colours), `repeatCopies` (the later
// occurrences of repeating tasks inside the shown days) with a cache for views that rebuild
// on every Catalog notification, and `zoneLabel` (the time grid's zone caption).
#pragma once

#include "data/tables/task_tables.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class QWidget;

namespace kelvarin {

// Colours are 32-bit ARGB values, as projects store theirs.
struct CalendarPalette {
    quint32 background;
    quint32 accent;
    quint32 onAccent;
    quint32 accentSoft;
    quint32 nowLine;
    quint32 gridLine;
    quint32 text;
    quint32 mutedText;
    quint32 subtleFill;

    [[nodiscard]] static const CalendarPalette& light();
    [[nodiscard]] static const CalendarPalette& dark();
    // The dark palette while the applied theme is dark, else the light one.
    [[nodiscard]] static const CalendarPalette& of(const QWidget* context = nullptr);

    // The event colour nearest to `colour` in RGB (alpha ignored); ties go to the earlier one.
    [[nodiscard]] static quint32 eventColour(quint32 colour);
    // Dark text (0xFF202124) on fills whose WCAG luminance is above 0.4, else white.
    [[nodiscard]] static quint32 onColour(quint32 colour);
    // The eleven event colours, in the order that decides ties.
    [[nodiscard]] static const std::array<quint32, 11>& eventColours();

    // A repeat copy shows faded: its fill at 55 % over `background`, painted solid, and text in
    // black or white, whichever reads better on that fill (4.5:1 at least, whatever the fill).
    struct CopyLook {
        quint32 fill;
        quint32 content;
    };
    [[nodiscard]] static CopyLook copyLook(quint32 fill, quint32 background);
    // The WCAG contrast ratio of two opaque colours, from 1 to 21.
    [[nodiscard]] static double contrast(quint32 a, quint32 b);
};

[[nodiscard]] inline QColor qcolor(quint32 argb) {
    return QColor::fromRgba(argb);
}

// A projected later occurrence of a repeating task on one shown day (ISO text).
struct RepeatCopy {
    Task task;
    QString day;
};

// The occurrences of each task's repeat rule after its due date, up to the last of `days`
// (at most 3000 per task), kept when they fall on or after the first shown day and after
// today. Tasks without a rule or a due date, and rules that do not parse, give none.
// Ordered by task, then by day.
[[nodiscard]] QList<RepeatCopy> repeatCopies(const QList<Task>& tasks, const QStringList& days,
                                             const QDateTime& now);
[[nodiscard]] QList<RepeatCopy> repeatCopies(const TaskList& tasks, const QStringList& days,
                                             const QDateTime& now);

// `repeatCopies` that remembers each task's days by its id, rule, due date, the shown range
// and today, so that rebuilding with the same inputs parses and steps no rule again.
// Entries not asked for in a call are dropped, so the cache holds one range's tasks.
class RepeatCopyCache {
public:
    [[nodiscard]] QList<RepeatCopy> copies(const QList<Task>& tasks, const QStringList& days,
                                           const QDateTime& now);
    [[nodiscard]] QList<RepeatCopy> copies(const TaskList& tasks, const QStringList& days,
                                           const QDateTime& now);
    // How many tasks' days were computed afresh in the last call (for tests and benchmarks).
    [[nodiscard]] int lastMisses() const { return m_misses; }

private:
    template <class List>
    QList<RepeatCopy> copiesOf(const List& tasks, const QStringList& days, const QDateTime& now);

    struct Key {
        QString id, rule, due, first, last, today;
        friend bool operator==(const Key&, const Key&) = default;
    };
    friend size_t qHash(const Key& key, size_t seed) {
        return qHashMulti(seed, key.id, key.rule, key.due, key.first, key.last, key.today);
    }
    QHash<Key, QStringList> m_days;
    int m_misses = 0;
};

// "GMT", the sign ("-" when negative, else "+"), the whole hours of the offset and, when
// the minutes are not whole hours, ":" and the minutes padded to two: GMT+5:30, GMT-0:30.
[[nodiscard]] QString zoneLabel(const QDateTime& time);

} // namespace kelvarin
