/*
 * Gives gtest readable text for Qt values and sets up the process environment that tests run in.
 * The two guards change variables the whole process shares, so they must be in place before the
 * code that reads them runs. `local` builds its moment in whichever zone is in force when it is
 * called.
 */
#include "test_support.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <ctime>

void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
void PrintTo(const QByteArray& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
void PrintTo(const QDate& d, std::ostream* os) {
    *os << (d.isValid() ? d.toString(Qt::ISODate).toStdString() : std::string("<invalid date>"));
}
void PrintTo(const QTime& t, std::ostream* os) {
    *os << (t.isValid() ? t.toString(Qt::ISODateWithMs).toStdString() : std::string("<invalid time>"));
}
void PrintTo(const QDateTime& dt, std::ostream* os) {
    *os << (dt.isValid() ? dt.toString(Qt::ISODateWithMs).toStdString() : std::string("<invalid date-time>"));
}
void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", " : "") << '"' << l[i].toStdString() << '"';
    *os << ']';
}

namespace kelvarin::test {

ScratchHome::ScratchHome() {
    // Here `m_dir` stays empty: no folder is made and the session's variables are kept.
    if (qEnvironmentVariableIsSet("KELVARIN_TEST_SESSION_DIR"))
        return;
    m_dir.emplace();
    const QDir root(m_dir->path());
    const struct {
        const char* variable;
        const char* folder;
    } places[] = {{"HOME", "home"},
                  {"XDG_CONFIG_HOME", "home/config"},
                  {"XDG_DATA_HOME", "home/data"},
                  {"XDG_CACHE_HOME", "home/cache"},
                  {"XDG_STATE_HOME", "home/state"},
                  {"XDG_RUNTIME_DIR", "run"}};
    for (const auto& place : places) {
        const QString path = root.filePath(QString::fromLatin1(place.folder));
        root.mkpath(path);
        qputenv(place.variable, QFile::encodeName(path));
    }
    // The runtime directory must be open to its owner alone (0700); Qt, among others, checks this.
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    // An unset TZ leaves `m_previous` without a value, so the destructor removes the variable
    // rather than leaving it empty, which would mean another zone.
    if (qEnvironmentVariableIsSet("TZ"))
        m_previous = qgetenv("TZ");
    qputenv("TZ", zone);
    // The C library keeps the zone it last read until told to look again.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_previous)
        qputenv("TZ", *m_previous);
    else
        qunsetenv("TZ");
    tzset();
}

QDateTime local(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace kelvarin::test
