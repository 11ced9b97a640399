/*
 * Checks that pinLocalTimeZone fills in an unset TZ without changing the zone id or local times,
 * and leaves a set TZ alone.
 */
#include "core/local_time.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <time.h>

namespace kelvarin {
namespace {

// Puts TZ back as the test main left it.
class RestoreTz {
public:
    // The flag is kept beside the value because an unset TZ and an empty one mean different things
    // to the C library.
    RestoreTz()
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_value(qgetenv("TZ")) {}
    ~RestoreTz() {
        if (m_had)
            qputenv("TZ", m_value);
        else
            qunsetenv("TZ");
        // The C library keeps its zone data until it is told to read TZ again.
        tzset();
    }

private:
    bool m_had;
    QByteArray m_value;
};

TEST(TimeZonePin, KeepsTheSystemZoneAndItsIdAndLeavesASetZoneAlone) {
    RestoreTz restore;
    qunsetenv("TZ");
    tzset();
    // These values must be read before pinning, as they are the reference for it.
    const QByteArray systemId = QTimeZone::systemTimeZoneId();
    const QDateTime sample = QDateTime::fromSecsSinceEpoch(1781000000);
    const QString wall = sample.toString(Qt::ISODate);
    const int offset = sample.offsetFromUtc();

    pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    EXPECT_EQ(QTimeZone::systemTimeZoneId(), systemId);
    const QDateTime again = QDateTime::fromSecsSinceEpoch(1781000000);
    EXPECT_EQ(again.toString(Qt::ISODate), wall);
    EXPECT_EQ(again.offsetFromUtc(), offset);

    qputenv("TZ", "Europe/Berlin");
    pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray("Europe/Berlin"));
}

} // namespace
} // namespace kelvarin
