// A database file opened the way the app opens it, read synchronously on the test thread.
#pragma once

#include "data/database.h"
#include "data/migration.h"
#include "data/sync_meta.h"

#include "data_support.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

namespace kelvarin::test {

class StorageTest : public TempDatabaseTest {
protected:
    // Opens (creating or upgrading) the file with the app's open steps.
    Connection& open(const QString& name = QStringLiteral("db.sqlite")) {
        m_conn.reset();
        m_conn = std::make_unique<Connection>(dbPath(name));
        openSchema(m_def, *m_conn);
        return *m_conn;
    }
    // The file without any schema step.
    Connection& raw(const QString& name = QStringLiteral("db.sqlite")) {
        m_conn.reset();
        m_conn = std::make_unique<Connection>(dbPath(name));
        return *m_conn;
    }
    Connection& conn() { return *m_conn; }
    void close() { m_conn.reset(); }

    template <class... A> qint64 number(const QString& sql, const A&... args) {
        auto q = m_conn->select(sql, args...);
        return q.step() ? q.int64(0) : -1;
    }
    template <class... A> QString text(const QString& sql, const A&... args) {
        auto q = m_conn->select(sql, args...);
        return q.step() ? (q.isNull(0) ? QStringLiteral("<null>") : q.text(0)) : QStringLiteral("<none>");
    }
    // Each row as its columns joined by " | ", NULL as <null>.
    template <class... A> QStringList rows(const QString& sql, const A&... args) {
        QStringList out;
        auto q = m_conn->select(sql, args...);
        while (q.step()) {
            QStringList cols;
            for (int i = 0; i < q.columnCount(); ++i)
                cols << (q.isNull(i) ? QStringLiteral("<null>") : q.text(i));
            out << cols.join(QStringLiteral(" | "));
        }
        return out;
    }
    qint64 objects(const char* type, const char* like = "%") {
        return number(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = ? AND name LIKE ?"),
                      QString::fromLatin1(type), QString::fromLatin1(like));
    }

    // A plain task row with the given id, in the Inbox.
    void addTask(const QString& id, const QString& title = QStringLiteral("Task")) {
        m_conn->execute(QStringLiteral("INSERT INTO tasks (created_at, updated_at, id, title, project_id) "
                                       "VALUES (1000, 1000, ?, ?, 'inbox')"),
                        id, title);
    }

    AppDatabaseDefinition m_def;

private:
    std::unique_ptr<Connection> m_conn;
};

} // namespace kelvarin::test
