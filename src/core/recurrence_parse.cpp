// Placeholder definitions so that dependents link; the real reader replaces them.
#include "core/recurrence.h"

namespace kelvarin {

Recurrence parseRecurrence(const QString&, const QDateTime&) {
    throw RecurrenceException(QStringLiteral("Repeat rules are not available yet."));
}
RecurrenceSearch findRecurrence(const QString&, const QDateTime&) { return {}; }
bool isRepeatWord(const QString&) { return false; }
const QSet<QString>& repeatVocabulary() {
    static const QSet<QString> words;
    return words;
}

} // namespace kelvarin
