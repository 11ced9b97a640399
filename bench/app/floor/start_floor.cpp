// The fair floor of the spawn-to-Today benchmark: a bare Qt program that does the least any
// program must do to show Today. It opens the database file, which parses its schema, runs
// Today's query (the app's condition and order, over every column) and paints the titles of
// the rows as text in a window of the app's size and font, then ends after that frame.
// Usage: kelvarin_start_floor <database file>. Prints the moments it reached `main` ("main")
// and that frame ("frame"), in steady-clock nanoseconds, the rows it read ("rows") and its
// CPU time so far ("cpu", nanoseconds).
#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

long long steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long cpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Today's list as the app reads it: open tasks due up to today, unassigned or assigned to
// this device's user, by due date, due time (none last), priority and order.
constexpr const char* kToday =
    "SELECT * FROM tasks WHERE deleted_at IS NULL AND completed_at IS NULL AND due_date IS NOT NULL "
    "AND due_date <= ? AND (assignee_id IS NULL OR assignee_id = COALESCE((SELECT value FROM settings "
    "WHERE key = 'sync.userid'), '')) ORDER BY due_date, due_time IS NULL, due_time, priority, sort_order";

// Every column of every row is read, as a row record would be; the titles are kept.
bool readToday(const char* path, QStringList& titles) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "start_floor: %s\n", db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* q = nullptr;
    bool ok = sqlite3_prepare_v2(db, kToday, -1, &q, nullptr) == SQLITE_OK;
    if (ok) {
        const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toLatin1();
        sqlite3_bind_text(q, 1, today.constData(), int(today.size()), SQLITE_TRANSIENT);
        const int columns = sqlite3_column_count(q);
        int titleColumn = 0;
        for (int i = 0; i < columns; ++i)
            if (qstrcmp(sqlite3_column_name(q, i), "title") == 0)
                titleColumn = i;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < columns; ++i)
                row.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, i)),
                                             sqlite3_column_bytes(q, i)));
            titles.append(row.value(titleColumn));
        }
        ok = rc == SQLITE_DONE;
    }
    if (!ok)
        std::fprintf(stderr, "start_floor: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(q);
    sqlite3_close(db);
    return ok;
}

// The rows that fit, one line each.
class Rows : public QWidget {
public:
    explicit Rows(QStringList titles)
        : m_titles(std::move(titles)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int line = fontMetrics().height() + 12;
        int y = 0;
        for (const QString& title : m_titles) {
            if (y > height())
                break;
            p.drawText(QRect(16, y, width() - 32, line), Qt::AlignVCenter | Qt::TextSingleLine, title);
            y += line;
        }
    }

private:
    QStringList m_titles;
};

// A frame is drawn while the exposed window handles an update request or its first expose;
// the zero timer queued there runs once it was painted and flushed.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(QWidget* window)
        : m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool frame = event->type() == QEvent::UpdateRequest || event->type() == QEvent::Expose;
        QWindow* handle = m_window->windowHandle();
        if (frame && !m_armed && handle && handle->isExposed()) {
            m_armed = true;
            QTimer::singleShot(0, [] {
                std::printf("frame %lld\ncpu %lld\n", steadyNs(), cpuNs());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_window;
    bool m_armed = false;
};

} // namespace

int main(int argc, char** argv) {
    std::printf("main %lld\n", steadyNs());
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvarin_start_floor <database file>\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    QStringList titles;
    if (!readToday(argv[1], titles))
        return 1;
    std::printf("rows %lld\n", (long long)titles.size());
    Rows window(std::move(titles));
    FirstFrame watch(&window);
    window.installEventFilter(&watch);
    window.resize(1000, 700);
    window.show();
    if (QWindow* handle = window.windowHandle())
        handle->installEventFilter(&watch);
    window.update();
    return QApplication::exec();
}
