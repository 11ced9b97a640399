#include "data/aside_read.h"

#include "core/memory_pages.h"

#include <QFile>

#include <sqlite3.h>

#include <utility>

namespace kelvarin {

namespace {

// The header's read and write versions are 2 in WAL mode.
bool inWalMode(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(100);
    return header.size() == 100 && header.startsWith("SQLite format 3") && header[18] == 2 && header[19] == 2;
}

std::unique_ptr<Connection> openParsed(const QString& path) {
    if (!inWalMode(path))
        return nullptr;
    // The schema's parse grows into pages backed at once, as on the worker; the rows' pages
    // come one fault at a time, which keeps the start's peak of memory where it was.
    prefaultHeap(qsizetype(2) << 20);
    auto c = std::make_unique<Connection>(path, Connection::ReadOnly{});
    // Any statement parses the whole schema, which takes most of an open.
    auto q = c->prepare(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 0"));
    while (q.step()) {
    }
    return c;
}

} // namespace

AsideRead::AsideRead(QString path, QFuture<void> after, std::function<void(Connection*)> read)
    : m_thread([path = std::move(path), after = std::move(after), read = std::move(read)]() mutable {
        std::unique_ptr<Connection> c;
        try {
            c = openParsed(path);
        } catch (...) {
            // No connection: the read is told so below.
        }
        bool opened = false;
        try {
            after.waitForFinished();
            opened = !after.isCanceled();
        } catch (...) {
        }
        if (!opened) {
            c.reset();
        } else if (!c) {
            // The worker's first open of the file may have held it (its shared index is made
            // or recovered then): the file is now open there, and is asked once more.
            try {
                c = openParsed(path);
            } catch (...) {
            }
        }
        read(c.get());
    }) {}

AsideRead::~AsideRead() {
    if (m_thread.joinable())
        m_thread.join();
}

SqlException AsideRead::unavailable() {
    return SqlException(QStringLiteral("The database cannot be read beside the worker."), SQLITE_CANTOPEN);
}

} // namespace kelvarin
