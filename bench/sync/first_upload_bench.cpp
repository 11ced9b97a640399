// The first sync as the user meets it, against the tests' sync server in a process of its
// own: pairing, queueing the whole database and sending it until nothing waits. The floor is
// the same request bodies, replayed in the same order to a fresh server on new connections
// by a bare HTTP client; both are reported side by side (floor_s, x_floor), with the
// requests and the client's CPU. Pairing into an account that already holds tasks sends the
// same and also takes in the account's tasks.
#include "data/database.h"
#include "sync/sync_engine.h"
#include "sync/transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoroTask>
#include <qcoro/qcorofuture.h>

#include "bench_support.h"
#include "finish_task.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <sys/resource.h>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace kelvarin {
namespace {

using bench::ensureApp;
using bench::finish;

// Blocks until a database future is done, through the same sleeping event loop as the coroutines.
// The lambda captures nothing and takes the future as a parameter, so the coroutine's own frame
// holds it. A void future has to yield a dummy bool, because finish keeps its result in a
// std::optional and moves it out, which void does not allow.
template <class T> T wait(QFuture<T> future) {
    if constexpr (std::is_void_v<T>) {
        finish([](QFuture<T> f) -> QCoro::Task<bool> {
            co_await f;
            co_return true;
        }(std::move(future)));
    } else {
        return finish([](QFuture<T> f) -> QCoro::Task<T> { co_return co_await f; }(std::move(future)));
    }
}

// User plus system time of this process, all its threads included. The server runs as a child
// process, which RUSAGE_SELF leaves out, so its work does not count. 3 whole seconds in sum and
// 700000 microseconds give 3.7.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The server program, spoken to one command line at a time.
class ServerProcess {
public:
    // Returns only once the server listens: its first line must be its port, and "port 8123" gives
    // 8123 from the sixth character on. If this throws, the destructor below does not run, but
    // QProcess kills the child in its own.
    ServerProcess() {
        m_process.setProgram(QStringLiteral(KELVARIN_SYNC_SERVER));
        // Standard output carries only the answers that readLine takes in; the server's error text
        // goes straight to the benchmark's own error stream.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted())
            throw std::runtime_error("the sync server did not start");
        const QString first = readLine();
        if (!first.startsWith(QStringLiteral("port ")))
            throw std::runtime_error("the sync server did not listen");
        m_port = first.mid(5).toInt();
    }
    // Asks the server to quit and gives it ten seconds before killing it. The second wait collects
    // a killed process and returns at once if it had already ended.
    ~ServerProcess() {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

    // Strictly one line out and one line back. Answers carry nothing that ties them to a command,
    // so the line must hold no newline of its own and each answer must be read before the next
    // command. An answer that begins with "error" becomes an exception, so callers can use the
    // returned text, such as a user's id, directly.
    QString command(const QString& line) {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten();
        const QString answer = readLine();
        if (answer.startsWith(QStringLiteral("error")))
            throw std::runtime_error(answer.toStdString());
        return answer;
    }

private:
    // A wake-up may bring only part of a line, hence the loop until a whole one is there. The
    // limit of ten minutes holds for each wait, not for the whole answer, and leaves room for slow
    // commands.
    QString readLine() {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(600000))
                throw std::runtime_error("the sync server stopped answering");
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
    int m_port = 0;
};

// Waits for the statement to finish, so the next one can build on its rows; a failure in it is
// rethrown here.
void exec(AppDatabase& db, const QString& sql) {
    wait(db.run([sql](Connection& c) { c.execute(sql); }));
}

// A database of `tasks` tasks in 40 projects of 3 sections, 30 labels on every fourth task,
// half of them dated; ids start with `prefix`, so that two devices' tasks differ.
QString world(QTemporaryDir& dir, int tasks, const QString& prefix) {
    // The file doubles as a cache: a second call with the same prefix and count, as both
    // benchmarks make for "a" and 10000, returns it as it is. Callers must therefore work on a
    // copyOf it, since pairing and syncing change the database.
    const QString path = dir.filePath(QStringLiteral("%1-%2.sqlite").arg(prefix).arg(tasks));
    if (QFile::exists(path))
        return path;
    AppDatabase db(path);
    exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39) "
                            "INSERT INTO projects (created_at, updated_at, id, name, color, sort_order) "
                            "SELECT 1, 1, '%1p' || i, 'Project ' || i, 1, i + 1 FROM n")
                 .arg(prefix));
    // Integer division spreads 120 sections over the 40 projects: section 7 belongs to project 2
    // and is called "Section 1".
    exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 119) "
                            "INSERT INTO sections (created_at, updated_at, id, project_id, name, sort_order) "
                            "SELECT 1, 1, '%1s' || i, '%1p' || (i / 3), 'Section ' || (i % 3), i % 3 FROM n")
                 .arg(prefix));
    exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29) "
                            "INSERT INTO labels (created_at, updated_at, id, name, color) "
                            "SELECT 1, 1, '%1l' || i, '%1label' || i, 1 FROM n")
                 .arg(prefix));
    // A task's section has to lie in its own project. Task 44 goes to project 4 (44 % 40) and
    // section 14 (4 * 3 + 44 % 3), and section 14 was given project 14 / 3 = 4 above. Odd tasks
    // get neither section nor date, as their CASE has no ELSE and yields NULL. The blank after
    // each modulo sign keeps QString::arg from taking it for a place marker.
    exec(db,
         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                        "INSERT INTO tasks (created_at, updated_at, id, title, description, project_id, "
                        "section_id, priority, due_date, sort_order) "
                        "SELECT 1000 + i, 1000 + i, '%2t' || i, 'task item ' || i, "
                        "CASE WHEN i % 3 = 0 THEN 'notes about the next steps' ELSE '' END, "
                        "'%2p' || (i % 40), CASE WHEN i % 2 = 0 THEN '%2s' || ((i % 40) * 3 + i % 3) END, "
                        "i % 4 + 1, CASE WHEN i % 2 = 0 THEN date('2026-12-01', (i % 60) || ' days') END, "
                        "i FROM n")
             .arg(tasks - 1)
             .arg(prefix));
    // Reads the tasks back, so it must come after their insert. The sort order is the task's
    // number: task 32 gets label 2.
    exec(db,
         QStringLiteral("INSERT INTO task_labels (task_id, label_id) SELECT id, '%1l' || (sort_order % 30) "
                        "FROM tasks WHERE sort_order % 4 = 0 AND id LIKE '%1t%'")
             .arg(prefix));
    return path;
}

// QFile::copy does not overwrite, so the counter gives every copy in the shared directory a new
// name. Only this one file is copied, so the source database must be closed by then, as it is when
// world returns.
QString copyOf(QTemporaryDir& dir, const QString& source) {
    static int copies = 0;
    const QString path = dir.filePath(QStringLiteral("copy%1.sqlite").arg(++copies));
    QFile::copy(source, path);
    return path;
}

// Sums over all passes of one pairAndSync; a request is one round of the engine.
struct Synced {
    int requests = 0;
    int sent = 0;
    int received = 0;
};

// Pairs with the code, queues everything and syncs until nothing waits and the server has
// nothing more, pass after pass as the app does.
Synced pairAndSync(AppDatabase& db, const QUrl& url, const QString& code) {
    // The first connection has no token yet: the code buys one, and the engine then syncs with a
    // second connection that carries it.
    ServerApi pairing(url);
    const PairingInfo info = finish(pairing.pair(code, QStringLiteral("Bench")));
    ServerApi api(url, info.token);
    SyncEngine engine(db, api);
    wait(engine.enable());
    Synced total;
    for (;;) {
        const SyncReport r = finish(engine.run());
        total.requests += r.rounds;
        total.sent += r.sent;
        total.received += r.received;
        // A pass of 50 or more rounds may have been cut short with changes left on the server, so
        // another follows whatever the outbox says. A shorter pass ends the loop only if nothing
        // waits: 12 rounds with 3 rows pending go round again.
        if (r.rounds < 50 && wait(engine.pending()) == 0)
            break;
    }
    return total;
}

// The recorded sync bodies, posted in order to a fresh server as one new device.
double replaySeconds(const QString& bodiesPath) {
    // The file is a run of records, each a line with the body's size in bytes and then exactly
    // that many bytes, with no separator before the next size. Reading by size lets a body contain
    // newlines. Everything is loaded before the clock starts, so the disk is not part of the
    // floor.
    QFile in(bodiesPath);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("no recorded bodies");
    std::vector<std::string> bodies;
    while (!in.atEnd()) {
        const qint64 size = in.readLine().trimmed().toLongLong();
        bodies.push_back(in.read(size).toStdString());
    }
    // Starting the server and making the user and device stay outside the measured time. So does
    // its shutdown, because the returned value is computed before the locals are destroyed.
    ServerProcess fresh;
    const QString user = fresh.command(QStringLiteral("user floor"));
    const std::string token = fresh.command(QStringLiteral("device ") + user).toStdString();
    QElapsedTimer t;
    t.start();
    httplib::Client client("127.0.0.1", fresh.port());
    client.set_read_timeout(600);
    const httplib::Headers headers{{"Authorization", "Bearer " + token}};
    for (const std::string& body : bodies) {
        auto res = client.Post("/v1/sync", headers, body, "application/json");
        // The result is empty when no answer came, so it is tested before its status. One refused
        // body voids the replay, as a floor from part of the work would be too low.
        if (!res || res->status != 200)
            throw std::runtime_error("the replay was refused");
    }
    return double(t.nsecsElapsed()) / 1e9;
}

// Made at first use and removed when the process ends, so that the benchmarks share the databases
// made by world.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// The counts are those of the last iteration, while the callers pass the CPU time as a mean over
// all of them.
void report(benchmark::State& state, const Synced& s, double cpu) {
    state.counters["requests"] = s.requests;
    state.counters["sent"] = s.sent;
    state.counters["received"] = s.received;
    state.counters["cpu_s"] = cpu;
}

void BM_FirstUpload(benchmark::State& state) {
    ensureApp();
    const int tasks = int(state.range(0));
    const QString source = world(scratch(), tasks, QStringLiteral("a"));
    const QString bodies = scratch().filePath(QStringLiteral("bodies-%1").arg(tasks));
    Synced s;
    double cpu = 0, wall = 0, floor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<AppDatabase>(copyOf(scratch(), source));
        // The value is not used. Waiting for an answer means the database is open before the clock
        // starts.
        wait(db->metaGet(QStringLiteral("capture")));
        auto server = std::make_unique<ServerProcess>();
        const QString user = server->command(QStringLiteral("user owner"));
        server->command(QStringLiteral("code UPLOAD ") + user);
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuSeconds();
        state.ResumeTiming();
        s = pairAndSync(*db, server->url(), QStringLiteral("UPLOAD"));
        state.PauseTiming();
        cpu += cpuSeconds() - cpu0;
        wall += double(t.nsecsElapsed()) / 1e9;
        // The server has to write its recorded bodies before it goes. It and the database are then
        // closed before the replay, so that neither takes time from the floor.
        server->command(QStringLiteral("bodies ") + bodies);
        server.reset();
        db.reset();
        floor += replaySeconds(bodies);
        // The benchmark loop stops the timer itself when it ends, so the timer must be running
        // again here.
        state.ResumeTiming();
    }
    report(state, s, cpu / double(state.iterations()));
    state.counters["floor_s"] = floor / double(state.iterations());
    // A ratio of two sums over the same iterations, so no division by their number is needed: 12 s
    // against 4 s gives 3.
    state.counters["x_floor"] = wall / floor;
}
BENCHMARK(BM_FirstUpload)->Arg(10000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

// Arg: the tasks the account already holds (from another device), 0 for an empty account.
void BM_PairIntoAccount(benchmark::State& state) {
    ensureApp();
    const int held = int(state.range(0));
    const QString mine = world(scratch(), 10000, QStringLiteral("a"));
    Synced s;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto server = std::make_unique<ServerProcess>();
        const QString user = server->command(QStringLiteral("user owner"));
        // The other device fills the account through a code of its own for the same user, and has
        // finished and closed its database before the timer runs. Its counts are dropped, so the
        // report shows only the second device.
        if (held > 0) {
            AppDatabase other(copyOf(scratch(), world(scratch(), held, QStringLiteral("b"))));
            server->command(QStringLiteral("code OTHER ") + user);
            pairAndSync(other, server->url(), QStringLiteral("OTHER"));
        }
        server->command(QStringLiteral("code PAIR ") + user);
        auto db = std::make_unique<AppDatabase>(copyOf(scratch(), mine));
        wait(db->metaGet(QStringLiteral("capture")));
        const double cpu0 = cpuSeconds();
        state.ResumeTiming();
        s = pairAndSync(*db, server->url(), QStringLiteral("PAIR"));
        state.PauseTiming();
        cpu += cpuSeconds() - cpu0;
        server.reset();
        db.reset();
        state.ResumeTiming();
    }
    report(state, s, cpu / double(state.iterations()));
}
BENCHMARK(BM_PairIntoAccount)->Arg(0)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
} // namespace kelvarin
