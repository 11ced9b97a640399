#include "data/sql.h"

#include "data/read_stop.h"

// Declares the pre-update hook, which the system library is built with.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KELVARIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define KELVARIN_SANITIZED 1
#endif
#endif

namespace kelvarin {

// The authorizer is installed once per connection: installing it again would expire every
// prepared statement. It records only while one of our own prepares runs; the calls made
// when SQLite silently re-prepares inside sqlite3_step are ignored, so each cached
// statement keeps the sets of its first prepare.
struct Connection::Tracker {
    TableSets* current = nullptr;

    RowChanges changes;
    TableChanges* last = nullptr; // of lastTable, the table written last
    std::string lastTable;

    void record(int op, const char* table, qint64 before, qint64 after) {
        if (changes.everything)
            return;
        if (!last || lastTable != table) {
            last = &changes.tables[table];
            lastTable = table;
        }
        TableChanges& t = *last;
        if (t.overflow)
            return;
        if (op != SQLITE_INSERT)
            t.rowids.push_back(before);
        if (op == SQLITE_INSERT || (op == SQLITE_UPDATE && after != before))
            t.rowids.push_back(after);
        if (t.rowids.size() > TableChanges::kMaxListed) {
            t.overflow = true;
            t.rowids = {};
        }
    }
    void noteStatement(const char* sql, qsizetype size) {
        for (qsizetype i = 0; i + 6 <= size; ++i) {
            if ((sql[i] | 0x20) == 'v' && qstrnicmp(sql + i, "vacuum", 6) == 0) {
                changes.everything = true;
                return;
            }
        }
    }
};

namespace {

int authorize(void* context, int action, const char* a1, const char* a2, const char* /*database*/,
              const char* trigger) {
    auto* tracker = static_cast<Connection::Tracker*>(context);
    TableSets* sets = tracker->current;
    if (!sets)
        return SQLITE_OK;
    auto table = [](const char* name) -> std::optional<QString> {
        if (!name || !*name || qstrnicmp(name, "sqlite_", 7) == 0)
            return std::nullopt;
        return QString::fromUtf8(name);
    };
    switch (action) {
    case SQLITE_READ:
        // Every read counts, also those made inside triggers and views.
        if (auto t = table(a1))
            sets->reads.insert(*t);
        break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // Only what the statement names itself; trigger bodies carry the trigger's name.
        if (!trigger) {
            if (auto t = table(a1)) {
                sets->writes.insert(*t);
                if (action == SQLITE_INSERT)
                    sets->inserts = true;
            }
        }
        break;
    default:
        break;
    }
    Q_UNUSED(a2);
    return SQLITE_OK;
}

void recordChange(void* context, sqlite3* /*db*/, int op, const char* /*database*/, const char* table,
                  sqlite3_int64 before, sqlite3_int64 after) {
    static_cast<Connection::Tracker*>(context)->record(op, table, before, after);
}

// The text a user reads in a message bar; the two conditions the user can mend get words
// that say how, the rest keep SQLite's own.
QString errorText(sqlite3* db) {
    switch (sqlite3_extended_errcode(db) & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("The disk is full. Free some space and try again.");
    case SQLITE_READONLY:
        return QStringLiteral("The database file cannot be written to. Check its permissions.");
    default:
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
}

} // namespace

// ---- Statement ----

Statement::Statement(sqlite3_stmt* stmt, QString sql, TableSets tables)
    : m_stmt(stmt)
    , m_sql(std::move(sql))
    , m_tables(std::move(tables)) {}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

// ---- RowSet ----

RowSet::RowSet(int columns)
    : m_columns(std::clamp(columns, 1, kMaxColumns)) {}

void RowSet::append(const SqlValue& value) {
    Cell cell;
    cell.type = value.type();
    switch (value.type()) {
    case SqlValue::Type::Null:
        break;
    case SqlValue::Type::Integer:
        cell.value = value.toInt();
        break;
    case SqlValue::Type::Real:
        cell.value = std::bit_cast<qint64>(value.toReal());
        break;
    case SqlValue::Type::Text: {
        const QString& text = value.toText();
        const size_t at = m_bytes.size();
        const QChar* units = text.constData();
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n && units[i].unicode() < 0x80)
            ++i;
        if (i == n) {
            m_bytes.resize(at + size_t(n));
            for (qsizetype k = 0; k < n; ++k)
                m_bytes[at + size_t(k)] = char(units[k].unicode());
        } else {
            // As a bound text converts it, lone surrogates included.
            const QByteArray utf8 = text.toUtf8();
            m_bytes.insert(m_bytes.end(), utf8.constData(), utf8.constData() + utf8.size());
        }
        cell.value = qint64(at);
        cell.size = quint32(m_bytes.size() - at);
        break;
    }
    case SqlValue::Type::Blob: {
        const QByteArray& blob = value.toBlob();
        cell.value = qint64(m_bytes.size());
        cell.size = quint32(blob.size());
        m_bytes.insert(m_bytes.end(), blob.constData(), blob.constData() + blob.size());
        break;
    }
    }
    m_cells.push_back(cell);
}

void RowSet::clear() {
    m_cells.clear();
    m_bytes.clear();
}

namespace {

// `kelvarin_rows(?)`: an eponymous table over a bound RowSet, scanned in row order.
constexpr const char* kRowsPointer = "kelvarin_rows";

struct RowsCursor {
    sqlite3_vtab_cursor base;
    const RowSet* rows = nullptr;
    qsizetype row = 0;
};

int rowsConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    QByteArray declaration = "CREATE TABLE x(";
    for (int i = 0; i < RowSet::kMaxColumns; ++i)
        declaration += 'c' + QByteArray::number(i) + ", ";
    declaration += "rows HIDDEN)";
    const int rc = sqlite3_declare_vtab(db, declaration.constData());
    if (rc != SQLITE_OK)
        return rc;
    // Never from the schema (a trigger or view), which could not bind its rows anyway.
    sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    auto* table = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
    if (!table)
        return SQLITE_NOMEM;
    std::memset(table, 0, sizeof(sqlite3_vtab));
    *out = table;
    return SQLITE_OK;
}

int rowsDisconnect(sqlite3_vtab* table) {
    sqlite3_free(table);
    return SQLITE_OK;
}

int rowsBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    int given = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.iColumn == RowSet::kMaxColumns && c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.usable)
            given = i;
    }
    // Without its rows the table cannot be read.
    if (given < 0)
        return SQLITE_CONSTRAINT;
    info->aConstraintUsage[given].argvIndex = 1;
    info->aConstraintUsage[given].omit = 1;
    info->estimatedCost = 1;
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn < 0 && !info->aOrderBy[0].desc)
        info->orderByConsumed = 1;
    return SQLITE_OK;
}

int rowsOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* cursor = static_cast<RowsCursor*>(sqlite3_malloc(sizeof(RowsCursor)));
    if (!cursor)
        return SQLITE_NOMEM;
    new (cursor) RowsCursor{};
    *out = &cursor->base;
    return SQLITE_OK;
}

int rowsClose(sqlite3_vtab_cursor* cursor) {
    sqlite3_free(cursor);
    return SQLITE_OK;
}

int rowsFilter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<RowsCursor*>(base);
    cursor->rows =
        argc > 0 ? static_cast<const RowSet*>(sqlite3_value_pointer(argv[0], kRowsPointer)) : nullptr;
    cursor->row = 0;
    return SQLITE_OK;
}

int rowsNext(sqlite3_vtab_cursor* base) {
    ++reinterpret_cast<RowsCursor*>(base)->row;
    return SQLITE_OK;
}

int rowsEof(sqlite3_vtab_cursor* base) {
    const auto* cursor = reinterpret_cast<RowsCursor*>(base);
    return !cursor->rows || cursor->row >= cursor->rows->rows();
}

int rowsColumn(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    const auto* cursor = reinterpret_cast<RowsCursor*>(base);
    if (column >= cursor->rows->columns()) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    const RowSet::Cell& cell = cursor->rows->cell(cursor->row, column);
    switch (cell.type) {
    case SqlValue::Type::Null:
        sqlite3_result_null(context);
        break;
    case SqlValue::Type::Integer:
        sqlite3_result_int64(context, cell.value);
        break;
    case SqlValue::Type::Real:
        sqlite3_result_double(context, std::bit_cast<double>(cell.value));
        break;
    case SqlValue::Type::Text:
        // The set outlives the statement's run and does not change during it.
        sqlite3_result_text(context, cell.size ? cursor->rows->bytes(cell) : "", int(cell.size),
                            SQLITE_STATIC);
        break;
    case SqlValue::Type::Blob:
        if (cell.size)
            sqlite3_result_blob(context, cursor->rows->bytes(cell), int(cell.size), SQLITE_STATIC);
        else
            sqlite3_result_zeroblob(context, 0);
        break;
    }
    return SQLITE_OK;
}

int rowsRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = reinterpret_cast<RowsCursor*>(base)->row;
    return SQLITE_OK;
}

const sqlite3_module kRowsModule = {
    .iVersion = 0,
    .xCreate = nullptr, // eponymous only
    .xConnect = &rowsConnect,
    .xBestIndex = &rowsBestIndex,
    .xDisconnect = &rowsDisconnect,
    .xDestroy = &rowsDisconnect,
    .xOpen = &rowsOpen,
    .xClose = &rowsClose,
    .xFilter = &rowsFilter,
    .xNext = &rowsNext,
    .xEof = &rowsEof,
    .xColumn = &rowsColumn,
    .xRowid = &rowsRowid,
    .xUpdate = nullptr, // read-only
    .xBegin = nullptr,
    .xSync = nullptr,
    .xCommit = nullptr,
    .xRollback = nullptr,
    .xFindFunction = nullptr,
    .xRename = nullptr,
    .xSavepoint = nullptr,
    .xRelease = nullptr,
    .xRollbackTo = nullptr,
    .xShadowName = nullptr,
};

} // namespace

// ---- Query ----

Query::Query(Connection* connection, Statement* stmt, std::unique_ptr<Statement> owned, bool announce)
    : m_connection(connection)
    , m_stmt(stmt)
    , m_owned(std::move(owned))
    , m_announce(announce) {}

Query::Query(Query&& other) noexcept
    : m_connection(other.m_connection)
    , m_stmt(other.m_stmt)
    , m_owned(std::move(other.m_owned))
    , m_announce(other.m_announce)
    , m_started(other.m_started)
    , m_finished(other.m_finished) {
    other.m_stmt = nullptr;
}

Query::~Query() {
    if (!m_stmt)
        return;
    // A write left before its end may have changed rows: announce it as changed.
    if (m_started && !m_finished)
        m_connection->noteFinished(*m_stmt, m_announce, 1);
    sqlite3_reset(m_stmt->m_stmt);
    sqlite3_clear_bindings(m_stmt->m_stmt);
    if (!m_owned)
        m_connection->release(m_stmt);
}

Query& Query::bindValue(int index, const SqlValue& value) {
    sqlite3_stmt* s = m_stmt->m_stmt;
    const int i = index + 1;
    int rc = SQLITE_OK;
    switch (value.type()) {
    case SqlValue::Type::Null:
        rc = sqlite3_bind_null(s, i);
        break;
    case SqlValue::Type::Integer:
        rc = sqlite3_bind_int64(s, i, value.toInt());
        break;
    case SqlValue::Type::Real:
        rc = sqlite3_bind_double(s, i, value.toReal());
        break;
    case SqlValue::Type::Text: {
        // The file stores UTF-8: converting here spares SQLite its slower UTF-16 translation.
        const QByteArray utf8 = value.toText().toUtf8();
        rc = sqlite3_bind_text64(s, i, utf8.isNull() ? "" : utf8.constData(), sqlite3_uint64(utf8.size()),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    case SqlValue::Type::Blob: {
        const QByteArray& v = value.toBlob();
        rc = sqlite3_bind_blob64(s, i, v.constData(), sqlite3_uint64(v.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK)
        m_connection->fail(rc);
    return *this;
}

Query& Query::bindRows(int index, const RowSet& rows) {
    const int rc =
        sqlite3_bind_pointer(m_stmt->m_stmt, index + 1, const_cast<RowSet*>(&rows), kRowsPointer, nullptr);
    if (rc != SQLITE_OK)
        m_connection->fail(rc);
    return *this;
}

Query& Query::bindList(const QList<SqlValue>& values) {
    for (int i = 0; i < values.size(); ++i)
        bindValue(i, values[i]);
    return *this;
}

namespace {
thread_local const std::atomic<bool>* tStop = nullptr;
} // namespace

ReadStopped::ReadStopped()
    : SqlException(QStringLiteral("The read was stopped: its reader went away."), SQLITE_INTERRUPT) {}

ReadStopScope::ReadStopScope(const std::atomic<bool>* stop)
    : m_outer(std::exchange(tStop, stop)) {}

ReadStopScope::~ReadStopScope() {
    tStop = m_outer;
}

bool Query::step() {
    m_connection->checkTransaction();
    if (tStop && tStop->load(std::memory_order_relaxed)) {
        sqlite3_reset(m_stmt->m_stmt);
        throw ReadStopped();
    }
    const int rc = sqlite3_step(m_stmt->m_stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        if (!m_started) {
            m_started = true;
            m_connection->noteStarted(*m_stmt);
        }
        if (rc == SQLITE_DONE && !m_finished) {
            m_finished = true;
            m_connection->noteFinished(
                *m_stmt, m_announce,
                sqlite3_stmt_readonly(m_stmt->m_stmt) ? 0 : sqlite3_changes(m_connection->m_db));
        }
        return rc == SQLITE_ROW;
    }
    SqlException error(errorText(m_connection->m_db), rc);
    // Reset so that a cached statement can be used again.
    sqlite3_reset(m_stmt->m_stmt);
    throw error;
}

int Query::execute() {
    while (step()) {
    }
    // sqlite3_changes() still holds the last write's count after a read.
    return sqlite3_stmt_readonly(m_stmt->m_stmt) ? 0 : sqlite3_changes(m_connection->m_db);
}

int Query::columnCount() const {
    return sqlite3_column_count(m_stmt->m_stmt);
}

QString Query::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(m_stmt->m_stmt, column));
}

void Query::ensureNames() const {
    if (m_stmt->m_namesBuilt)
        return;
    const int n = columnCount();
    for (int i = n - 1; i >= 0; --i) // the first of equal names wins
        m_stmt->m_names.insert(columnName(i), i);
    m_stmt->m_namesBuilt = true;
}

int Query::columnIndex(const QString& name) const {
    ensureNames();
    return m_stmt->m_names.value(name, -1);
}

const QList<int>& Query::resolve(const void* layoutKey, const QString& prefix,
                                 const QStringList& names) const {
    Statement& st = *m_stmt;
    // Row mapping asks once per row, nearly always for the layout it asked for last.
    if (st.m_lastLayout && st.m_lastLayoutKey == layoutKey && st.m_lastPrefix == prefix)
        return *st.m_lastLayout;
    const auto key = qMakePair(layoutKey, prefix);
    auto it = st.m_layouts.constFind(key);
    if (it == st.m_layouts.constEnd()) {
        auto indexes = std::make_shared<QList<int>>();
        indexes->reserve(names.size());
        for (const QString& name : names)
            indexes->append(columnIndex(prefix.isEmpty() ? name : prefix + u'.' + name));
        it = st.m_layouts.insert(key, indexes);
    }
    st.m_lastLayoutKey = layoutKey;
    st.m_lastPrefix = prefix;
    st.m_lastLayout = it->get();
    return *st.m_lastLayout;
}

int Query::columnType(int column) const {
    return sqlite3_column_type(m_stmt->m_stmt, column);
}

QByteArray Query::bytes(int column) const {
    if (sqlite3_column_type(m_stmt->m_stmt, column) == SQLITE_BLOB) {
        const void* data = sqlite3_column_blob(m_stmt->m_stmt, column);
        return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_stmt->m_stmt, column));
    }
    const unsigned char* data = sqlite3_column_text(m_stmt->m_stmt, column);
    return data
               ? QByteArray(reinterpret_cast<const char*>(data), sqlite3_column_bytes(m_stmt->m_stmt, column))
               : QByteArray();
}

bool Query::isNull(int column) const {
    return sqlite3_column_type(m_stmt->m_stmt, column) == SQLITE_NULL;
}

qint64 Query::int64(int column) const {
    return sqlite3_column_int64(m_stmt->m_stmt, column);
}

double Query::real(int column) const {
    return sqlite3_column_double(m_stmt->m_stmt, column);
}

QString Query::text(int column) const {
    // UTF-8 is how the file stores text; converting here is cheaper than SQLite's UTF-16 copy.
    const unsigned char* data = sqlite3_column_text(m_stmt->m_stmt, column);
    const int bytes = sqlite3_column_bytes(m_stmt->m_stmt, column);
    if (!data)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(data), bytes);
}

const char* Query::utf8(int column, int* size) const {
    const unsigned char* data = sqlite3_column_text(m_stmt->m_stmt, column);
    *size = sqlite3_column_bytes(m_stmt->m_stmt, column);
    return reinterpret_cast<const char*>(data);
}

QByteArray Query::blob(int column) const {
    const void* data = sqlite3_column_blob(m_stmt->m_stmt, column);
    const int bytes = sqlite3_column_bytes(m_stmt->m_stmt, column);
    return data ? QByteArray(static_cast<const char*>(data), bytes) : QByteArray();
}

SqlValue Query::value(int column) const {
    switch (sqlite3_column_type(m_stmt->m_stmt, column)) {
    case SQLITE_INTEGER:
        return int64(column);
    case SQLITE_FLOAT:
        return real(column);
    case SQLITE_TEXT:
        return text(column);
    case SQLITE_BLOB:
        return blob(column);
    default:
        return {};
    }
}

namespace {

// SQLite's own blocks, reused per thread. A statement that writes many rows allocates and frees
// thousands of blocks of a few sizes (its journal's chunks, cursors, page bit maps) and the
// system library keeps only seven of each size at hand, so most of them took its slow path.
// Blocks up to kLargest bytes go back to a list of their size on the thread that frees them and
// come out of it last in, first out; each thread keeps at most kKept bytes and gives the rest,
// and all of them when it ends, back to the system.
namespace blocks {

constexpr size_t kGrain = 64;
constexpr size_t kLargest = 4608; // a page of the cache with its header
constexpr size_t kClasses = kLargest / kGrain;
constexpr size_t kKept = size_t(4) << 20;
constexpr size_t kHeader = 16; // the block's size, keeping the system's alignment

struct Free {
    Free* next;
};
struct Lists {
    Free* heads[kClasses];
    size_t kept;
    bool drainRegistered;
    bool ended;
};
// Constant-initialised, so it stays readable while the thread's destructors run.
thread_local Lists lists{};

size_t sizeFor(size_t n) {
    if (n <= kLargest)
        return std::max<size_t>(1, (n + kGrain - 1) / kGrain) * kGrain;
    return (n + 7) & ~size_t(7);
}

size_t& sizeOf(void* p) {
    return *reinterpret_cast<size_t*>(static_cast<char*>(p) - kHeader);
}

// The page cache's blocks (a page with its header, above kPage bytes) are most of SQLite's
// memory, and every index descent reads them at random. Taken from the system's heap, a
// thread's heap grew by one mapping change per page (22,000 for 100,000 tasks) and each page
// sat on its own 4 KiB page, so that nearly every read of a large index missed the TLB. They
// come instead from one stretch of address space reserved at first use and backed by large
// pages where the system gives them on request. A block given back stays in the stretch for
// the next page of any thread (its memory is not returned to the system); once the stretch is
// used up, or cannot be reserved, pages come from the system's heap as before.
namespace pages {

constexpr size_t kPage = 4096;
constexpr size_t kReserved = size_t(1) << 30; // address space, not memory
constexpr size_t kPageClasses = (kLargest - kPage) / kGrain;

struct Stretch {
    std::mutex mutex;
    std::atomic<char*> begin{nullptr};
    std::atomic<char*> end{nullptr};
    char* next = nullptr;
    bool reserved = false;
    Free* heads[kPageClasses] = {};
};
// Constant-initialised and never torn down: threads give blocks back while the process ends.
constinit Stretch stretch;
static_assert(std::is_trivially_destructible_v<Stretch>);

bool isPage(size_t size) {
    return size > kPage && size <= kLargest;
}

Free*& headOf(size_t size) {
    return stretch.heads[(size - kPage) / kGrain - 1];
}

void reserve() {
    stretch.reserved = true;
#if defined(__linux__)
    constexpr size_t kLargePage = size_t(2) << 20;
    void* raw = mmap(nullptr, kReserved + kLargePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return;
    auto* begin = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(raw) + kLargePage - 1) &
                                          ~std::uintptr_t(kLargePage - 1));
#if defined(MADV_HUGEPAGE)
    madvise(begin, kReserved, MADV_HUGEPAGE);
#endif
    stretch.next = begin;
    stretch.end.store(begin + kReserved, std::memory_order_release);
    stretch.begin.store(begin, std::memory_order_release);
#endif
}

// A block of `size` bytes after its header, or null when the stretch has none left.
void* take(size_t size) {
    const std::lock_guard lock(stretch.mutex);
    Free*& head = headOf(size);
    if (Free* b = head) {
        head = b->next;
        return b;
    }
    if (!stretch.reserved)
        reserve();
    if (!stretch.next || size_t(stretch.end.load(std::memory_order_relaxed) - stretch.next) < kHeader + size)
        return nullptr;
    void* p = stretch.next + kHeader;
    stretch.next += kHeader + size;
    return p;
}

bool owns(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return at >= reinterpret_cast<std::uintptr_t>(stretch.begin.load(std::memory_order_acquire)) &&
           at < reinterpret_cast<std::uintptr_t>(stretch.end.load(std::memory_order_acquire));
}

void give(void* p, size_t size) {
    const std::lock_guard lock(stretch.mutex);
    Free*& head = headOf(size);
    auto* b = static_cast<Free*>(p);
    b->next = head;
    head = b;
}

} // namespace pages

void release(void* p) {
    if (pages::owns(p))
        pages::give(p, sizeOf(p));
    else
        std::free(static_cast<char*>(p) - kHeader);
}

void drain() {
    for (Free*& head : lists.heads) {
        while (Free* b = head) {
            head = b->next;
            release(b);
        }
    }
    lists.kept = 0;
}

struct Drain {
    ~Drain() {
        lists.ended = true;
        drain();
    }
};
thread_local Drain drainAtExit;

void* allocate(int bytes) {
    const size_t size = sizeFor(size_t(std::max(bytes, 0)));
    if (size <= kLargest) {
        Free*& head = lists.heads[size / kGrain - 1];
        if (Free* b = head) {
            head = b->next;
            lists.kept -= size;
            return b;
        }
    }
    if (pages::isPage(size)) {
        if (void* p = pages::take(size)) {
            sizeOf(p) = size;
            return p;
        }
    }
    void* raw = std::malloc(size + kHeader);
    if (!raw)
        return nullptr;
    void* p = static_cast<char*>(raw) + kHeader;
    sizeOf(p) = size;
    return p;
}

void deallocate(void* p) {
    if (!p)
        return;
    const size_t size = sizeOf(p);
    if (size <= kLargest && !lists.ended && lists.kept + size <= kKept) {
        if (!lists.drainRegistered) {
            // The first use of the thread's drain registers its destructor, which frees what
            // the lists keep.
            [[maybe_unused]] Drain* volatile drain = &drainAtExit;
            lists.drainRegistered = true;
        }
        Free*& head = lists.heads[size / kGrain - 1];
        auto* b = static_cast<Free*>(p);
        b->next = head;
        head = b;
        lists.kept += size;
        return;
    }
    release(p);
}

void* reallocate(void* p, int bytes) {
    if (!p)
        return allocate(bytes);
    const size_t old = sizeOf(p);
    const size_t size = sizeFor(size_t(std::max(bytes, 0)));
    if (size == old)
        return p;
    if (old > kLargest && size > kLargest) {
        void* raw = std::realloc(static_cast<char*>(p) - kHeader, size + kHeader);
        if (!raw)
            return nullptr;
        void* q = static_cast<char*>(raw) + kHeader;
        sizeOf(q) = size;
        return q;
    }
    void* q = allocate(bytes);
    if (!q)
        return nullptr;
    std::memcpy(q, p, std::min(old, size));
    deallocate(p);
    return q;
}

int sizeOfBlock(void* p) {
    return int(sizeOf(p));
}

int roundUp(int bytes) {
    return int(sizeFor(size_t(std::max(bytes, 0))));
}

int init(void*) {
    return SQLITE_OK;
}

void shutdown(void*) {}

} // namespace blocks

} // namespace

void configureSqlite() {
    // Unless told otherwise SQLite counts every allocation under one process-wide mutex, a
    // large share of a trigger-heavy write. Nothing here reads those counts (memory used, heap
    // limits).
    static const bool countsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)countsOff;
#if !defined(KELVARIN_SANITIZED)
    // A sanitised build keeps the system's allocator, which the sanitiser watches block by block.
    static const sqlite3_mem_methods methods{
        &blocks::allocate, &blocks::deallocate, &blocks::reallocate, &blocks::sizeOfBlock,
        &blocks::roundUp,  &blocks::init,       &blocks::shutdown,   nullptr};
    static const bool ownBlocks = sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    (void)ownBlocks;
#endif
}

// ---- Connection ----

Connection::Connection(const QString& path, int busyTimeoutMs, Journal journal)
    : m_tracker(std::make_unique<Tracker>()) {
    open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busyTimeoutMs);
    if (journal == Journal::Wal) {
        try {
            enableWal();
        } catch (...) {
            sqlite3_close(m_db);
            m_db = nullptr;
            throw;
        }
    }
}

Connection::Connection(const QString& path, ReadOnly)
    : m_tracker(std::make_unique<Tracker>()) {
    // Opened for writing, so that a file in WAL mode can make its shared-memory index as any
    // reader may; query_only then refuses every write. Such a reader gives way at once to a
    // connection that holds the file.
    open(path, SQLITE_OPEN_READWRITE, 0);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_exec(m_db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
}

void Connection::open(const QString& path, int flags, int busyTimeoutMs) {
    configureSqlite();
    flags |= SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = m_db ? errorText(m_db) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqlException(message, rc);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    sqlite3_set_authorizer(m_db, &authorize, m_tracker.get());
    sqlite3_create_module_v2(m_db, kRowsPointer, &kRowsModule, nullptr, nullptr);
    // Installed before any statement is prepared: SQLite plans a whole-table delete as a
    // truncation, which reports no rows, only while no such hook is set.
    sqlite3_preupdate_hook(m_db, &recordChange, m_tracker.get());
    // Neither writes the file. Trigger-heavy statements keep a statement journal, which
    // would otherwise go to a temporary file; 64 MB of page cache holds the working set of
    // 100,000 tasks, where the default 2 MB holds neither the tasks nor their indexes.
    sqlite3_exec(m_db, "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
}

void Connection::enableWal() {
    exec("PRAGMA journal_mode=WAL");
}

Connection::~Connection() {
    for (Statement* s : std::as_const(m_cache))
        delete s;
    m_cache.clear();
    for (sqlite3_stmt* s : m_savepoints)
        sqlite3_finalize(s);
    for (sqlite3_stmt* s : m_releases)
        sqlite3_finalize(s);
    if (m_db)
        sqlite3_close_v2(m_db);
}

void Connection::fail(int rc) const {
    throw SqlException(errorText(m_db), rc);
}

void Connection::checkTransaction() {
    if (!m_levels.isEmpty() && sqlite3_get_autocommit(m_db))
        throw SqlException(QStringLiteral("The transaction was rolled back."), SQLITE_ABORT);
}

void Connection::exec(const char* sql) {
    checkTransaction();
    m_tracker->noteStatement(sql, qsizetype(qstrlen(sql)));
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : errorText(m_db);
        sqlite3_free(error);
        throw SqlException(message, rc);
    }
}

void Connection::execLevel(std::vector<sqlite3_stmt*>& cache, const char* verb, qsizetype depth) {
    checkTransaction();
    const auto at = size_t(depth);
    if (cache.size() <= at)
        cache.resize(at + 1, nullptr);
    if (!cache[at]) {
        const QByteArray sql = QByteArray(verb).append(" s").append(QByteArray::number(depth));
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                          &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            fail(rc);
        }
        cache[at] = stmt;
    }
    const int rc = sqlite3_step(cache[at]);
    if (rc != SQLITE_DONE) {
        const QString message = errorText(m_db);
        sqlite3_reset(cache[at]);
        throw SqlException(message, rc);
    }
    sqlite3_reset(cache[at]);
}

void Connection::executeScript(const QString& sql) {
    exec(sql.toUtf8().constData());
}

std::unique_ptr<Statement> Connection::prepareNew(const QString& sql) {
    {
        const QByteArray utf8 = sql.toUtf8();
        m_tracker->noteStatement(utf8.constData(), utf8.size());
    }
    TableSets sets;
    sqlite3_stmt* stmt = nullptr;
    const void* tail = nullptr;
    const int bytes = int(sql.size() * sizeof(char16_t));
    m_tracker->current = &sets;
    const int rc = sqlite3_prepare16_v3(m_db, sql.utf16(), bytes, SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    m_tracker->current = nullptr;
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail(rc);
    }
    if (!stmt)
        throw SqlException(QStringLiteral("The statement is empty."), SQLITE_MISUSE);
    std::unique_ptr<Statement> prepared(new Statement(stmt, sql, std::move(sets)));
    // Only blanks and comments may follow: a second statement would otherwise be dropped unseen.
    const auto* rest = static_cast<const char16_t*>(tail);
    const auto* end = reinterpret_cast<const char16_t*>(sql.utf16()) + sql.size();
    if (rest && rest < end) {
        sqlite3_stmt* next = nullptr;
        const int nrc =
            sqlite3_prepare16_v3(m_db, rest, int((end - rest) * sizeof(char16_t)), 0, &next, nullptr);
        sqlite3_finalize(next);
        if (nrc != SQLITE_OK || next)
            throw SqlException(QStringLiteral("Only one statement may be prepared at a time: %1")
                                   .arg(QString(reinterpret_cast<const QChar*>(rest), end - rest).trimmed()),
                               SQLITE_MISUSE);
    }
    return prepared;
}

Query Connection::prepare(const QString& sql, Announce announce) {
    const bool announces = announce == Announce::Yes;
    auto it = m_cache.find(sql);
    if (it != m_cache.end()) {
        Statement* s = *it;
        if (!s->m_busy) {
            s->m_busy = true;
            s->m_lastUse = ++m_useCounter;
            return Query(this, s, nullptr, announces);
        }
        // The cached one is being stepped further up the stack: use a private copy.
        auto owned = prepareNew(sql);
        Statement* raw = owned.get();
        return Query(this, raw, std::move(owned), announces);
    }
    if (m_cache.size() >= kCacheSize) {
        auto oldest = m_cache.end();
        for (auto i = m_cache.begin(); i != m_cache.end(); ++i) {
            if (!(*i)->m_busy && (oldest == m_cache.end() || (*i)->m_lastUse < (*oldest)->m_lastUse))
                oldest = i;
        }
        if (oldest != m_cache.end()) {
            delete *oldest;
            m_cache.erase(oldest);
        }
    }
    Statement* s = prepareNew(sql).release();
    s->m_busy = true;
    s->m_lastUse = ++m_useCounter;
    m_cache.insert(sql, s);
    return Query(this, s, nullptr, announces);
}

void Connection::release(Statement* stmt) {
    stmt->m_busy = false;
}

void Connection::noteStarted(const Statement& stmt) {
    if (m_readCollector)
        m_readCollector->unite(stmt.m_tables.reads);
}

void Connection::noteFinished(const Statement& stmt, bool announce, int changes) {
    // An insert always announces its table; an update or delete only when it changed a row.
    if (!announce || stmt.m_tables.writes.isEmpty() || (!stmt.m_tables.inserts && changes == 0))
        return;
    if (m_levels.isEmpty()) {
        deliver(stmt.m_tables.writes);
        return;
    }
    QSet<QString>& level = m_levels.last();
    for (const QString& t : stmt.m_tables.writes) {
        if (!level.contains(t))
            level.insert(t);
    }
}

void Connection::announce(const QSet<QString>& tables) {
    if (tables.isEmpty())
        return;
    if (m_levels.isEmpty())
        deliver(tables);
    else
        m_levels.last().unite(tables);
}

void Connection::deliver(const QSet<QString>& tables) {
    if (m_onAnnounce)
        m_onAnnounce(tables);
}

void Connection::beginLevel() {
    if (m_levels.isEmpty())
        exec("BEGIN IMMEDIATE");
    else
        execLevel(m_savepoints, "SAVEPOINT", m_levels.size());
    m_levels.append(QSet<QString>());
}

void Connection::commitLevel() {
    if (m_levels.isEmpty())
        throw SqlException(QStringLiteral("The transaction was rolled back."), SQLITE_ABORT);
    if (m_levels.size() == 1) {
        try {
            exec("COMMIT");
        } catch (...) {
            // A failed commit leaves the transaction open; end it so the connection stays usable.
            if (!sqlite3_get_autocommit(m_db))
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            m_levels.clear();
            throw;
        }
        const QSet<QString> written = m_levels.takeLast();
        if (!written.isEmpty())
            deliver(written);
        return;
    }
    execLevel(m_releases, "RELEASE", m_levels.size() - 1);
    const QSet<QString> written = m_levels.takeLast();
    m_levels.last().unite(written);
}

void Connection::rollbackLevel() {
    if (m_levels.isEmpty())
        return;
    if (m_levels.size() == 1) {
        m_levels.clear();
        // SQLite may have rolled back on its own (for example after SQLITE_FULL).
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    const QByteArray name = QByteArray("s").append(QByteArray::number(m_levels.size() - 1));
    m_levels.removeLast();
    if (sqlite3_get_autocommit(m_db)) {
        // The whole transaction is gone already; the outer levels stay open (and every
        // statement fails) until the outermost one unwinds.
        for (QSet<QString>& level : m_levels)
            level.clear();
        return;
    }
    sqlite3_exec(m_db, QByteArray("ROLLBACK TO ").append(name).constData(), nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, QByteArray("RELEASE ").append(name).constData(), nullptr, nullptr, nullptr);
}

RowChanges Connection::takeRowChanges() {
    RowChanges taken = std::exchange(m_tracker->changes, RowChanges{});
    m_tracker->last = nullptr;
    m_tracker->lastTable.clear();
    return taken;
}

qint64 Connection::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::maxBoundValues() const {
    return sqlite3_limit(m_db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

} // namespace kelvarin
