// The SQL triggers that write the activity log. Local changes reach `activity` only
// through these triggers, and only while the sync_meta switch `log` is exactly "1".
#pragma once

#include <QString>
#include <QStringList>

namespace kelvarin {

// The 21 trigger names, in installation order.
[[nodiscard]] QStringList activityTriggerNames();
// The 21 CREATE TRIGGER statements, in the same order as the names.
[[nodiscard]] QStringList activityTriggerStatements();

namespace detail {
// The INSERT of one trigger. Every argument is an SQL expression except `event` and
// `entityType`, which are quoted here.
[[nodiscard]] QString activityInsert(const QString& event, const QString& entityType, const QString& entityId,
                                     const QString& projectId, const QString& title,
                                     const QString& field = QStringLiteral("NULL"),
                                     const QString& oldV = QStringLiteral("NULL"),
                                     const QString& newV = QStringLiteral("NULL"));
} // namespace detail

} // namespace kelvarin
