// Shared helpers for every test executable: printers for Qt types, a pinned time zone.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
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

// Points HOME, every XDG_*_HOME and XDG_RUNTIME_DIR at folders of its own for the process,
// unless the test session (scripts/with-test-session.sh) has done so: nothing a test or a
// program it starts writes (the toolkit's dialog history, the media registry, the app's own
// files) reaches the user's home.
class ScratchHome {
public:
    ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

private:
    std::optional<QTemporaryDir> m_dir;
};

// A local moment from its calendar fields.
[[nodiscard]] QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);

} // namespace kelvarin::test
