// Shared helpers for every test executable: printers for Qt types, a pinned time zone.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>
#include <ostream>

// gtest finds these through argument-dependent lookup in the global namespace.
void PrintTo(const QString& s, std::ostream* os);
void PrintTo(const QByteArray& s, std::ostream* os);
void PrintTo(const QDate& d, std::ostream* os);
void PrintTo(const QTime& t, std::ostream* os);
void PrintTo(const QDateTime& dt, std::ostream* os);
void PrintTo(const QStringList& l, std::ostream* os);

namespace kelvarin::test {

// Sets TZ for the lifetime of the object (for daylight-saving cases), then restores it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<QByteArray> m_previous;
};

// A local moment from its calendar fields.
[[nodiscard]] QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);

} // namespace kelvarin::test
