// A device for the engine tests: a database file opened as the app opens it, read and
// written synchronously from the test thread, and helpers for changes and clocks.
#pragma once

#include "data/data_support.h"
#include "data/database.h"
#include "data/sync_meta.h"
#include "sync/sync_engine.h"
#include "sync/transport.h"

#include "sync_test_support.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace kelvarin::test {

// A device: its database and synchronous access to it.
class Device {
public:
    explicit Device(const QString& path)
        : m_db(std::make_unique<AppDatabase>(path)) {}

    AppDatabase& db() { return *m_db; }

    // Runs SQL text (one or more statements) as a local edit: triggers capture it.
    void script(const QString& sql) {
        await(m_db->run([sql](Connection& c) { c.transaction([&] { c.executeScript(sql); }); }));
    }
    template <class... A> void exec(const QString& sql, const A&... args) {
        await(m_db->run([=](Connection& c) { c.execute(sql, args...); }));
    }
    template <class... A> qint64 number(const QString& sql, const A&... args) {
        return await(m_db->run([=](Connection& c) {
            auto q = c.select(sql, args...);
            return q.step() ? q.int64(0) : qint64(-1);
        }));
    }
    template <class... A> QString text(const QString& sql, const A&... args) {
        return await(m_db->run([=](Connection& c) {
            auto q = c.select(sql, args...);
            return q.step() ? (q.isNull(0) ? QStringLiteral("<null>") : q.text(0)) : QStringLiteral("<none>");
        }));
    }
    // Each row as its columns joined by " | ", NULL as <null>.
    template <class... A> QStringList rows(const QString& sql, const A&... args) {
        return await(m_db->run([=](Connection& c) {
            QStringList out;
            auto q = c.select(sql, args...);
            while (q.step()) {
                QStringList cols;
                for (int i = 0; i < q.columnCount(); ++i)
                    cols << (q.isNull(i) ? QStringLiteral("<null>") : q.text(i));
                out << cols.join(QStringLiteral(" | "));
            }
            return out;
        }));
    }
    QString meta(const QString& key) { return await(m_db->metaGet(key)); }
    void setMeta(const QString& key, const QString& value) { await(m_db->metaSet(key, value)); }

private:
    std::unique_ptr<AppDatabase> m_db;
};

// Clock text of milliseconds, sequence and device.
inline QString hlc(qint64 ms, qint64 seq = 1, const QString& device = QStringLiteral("remote")) {
    return QStringLiteral("%1-%2-%3")
        .arg(ms, 13, 10, QLatin1Char('0'))
        .arg(seq, 10, 10, QLatin1Char('0'))
        .arg(device);
}

inline SyncChange change(const char* table, const QString& row, const char* column, Json value,
                         const QString& clock) {
    return SyncChange{QString::fromLatin1(table), row, QString::fromLatin1(column), std::move(value), clock};
}

// A transport whose answers the test scripts; it records every request.
class ScriptedTransport : public SyncTransport {
public:
    std::function<SyncResponse(const SyncRequest&)> reply = [](const SyncRequest&) { return SyncResponse{}; };
    QList<SyncRequest> requests;

    QCoro::Task<SyncResponse> sync(SyncRequest request) override {
        requests.append(request);
        co_return reply(request);
    }
};

} // namespace kelvarin::test
