#include "core/backup.h"

namespace kelvarin {

Json ProjectRec::toJson() const { return Json::object(); }
Json SectionRec::toJson() const { return Json::object(); }
Json LabelRec::toJson() const { return Json::object(); }
Json TaskRec::toJson() const { return Json::object(); }
Json CommentRec::toJson() const { return Json::object(); }
Json ReminderRec::toJson() const { return Json::object(); }
Json CompletionRec::toJson() const { return Json::object(); }
Json ProjectCommentRec::toJson() const { return Json::object(); }
Json FilterRec::toJson() const { return Json::object(); }

QString Bundle::toJsonString() const { return {}; }
Bundle Bundle::parse(const QString&) { throw FormatException(QStringLiteral("Unknown backup version")); }
QString formatBackupDateTime(const QDateTime&) { return {}; }
QDateTime parseBackupDateTime(const QString&) { throw FormatException(QStringLiteral("Invalid date-time")); }

namespace detail {
Bundle fromV1(const Json&, const QDateTime&) { throw FormatException(QStringLiteral("Unknown backup version")); }
int stableInt(const QString&) { return 0; }
} // namespace detail

} // namespace kelvarin
