/*
 * Checks, reads, writes and merges the cell changes exchanged in a sync. Parsed changes and ones
 * built in code go through the same checks, which take their tables and columns from one static
 * list and throw SyncFormatException at the first failure. Merging keeps the newest change per
 * cell by comparing clocks as text, which relies on the fixed-width clock form that the checks
 * enforce. Equality and hashing of changes share one notion of an equal value and have to be
 * altered together.
 */
#include "core/sync.h"

#include "core/format_exception.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace kelvarin {

namespace {

constexpr int kMaxRowIdLength = 200;
// The bound is tested on length alone, without encoding the text: 34133 units count as 102399
// bytes and pass, 34134 count as 102402 and are refused, even when the text is plain ASCII.
constexpr qsizetype kMaxValueBytes = 102400; // three bytes per UTF-16 unit, worst case

[[noreturn]] void refuse(const char* message) {
    throw SyncFormatException(QString::fromLatin1(message));
}

// Gives a static null for a missing key, so callers can test the type without a separate presence
// check. Otherwise the reference points into `object` and lives only as long as it does.
const Json& member(const Json& object, const char* key) {
    static const Json null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

bool isScalar(const Json& v) {
    return v.is_null() || v.is_boolean() || v.is_number() || v.is_string();
}

// The JSON library compares numbers across kinds, so 1 == 1.0 would hold. The kind test keeps
// those apart, while a signed 5 and an unsigned 5 both count as integers and stay equal.
bool sameValue(const Json& a, const Json& b) {
    if (a.is_number_integer() != b.is_number_integer() || a.is_number_float() != b.is_number_float())
        return false;
    return a == b;
}

// Has to follow `sameValue`. The parser may store 5 as unsigned while code stores it as signed;
// the two compare equal, so an unsigned value that fits qint64 is hashed as one.
size_t hashValue(const Json& v, size_t seed) {
    switch (v.type()) {
    case Json::value_t::boolean:
        return ::qHash(v.get<bool>(), seed);
    case Json::value_t::number_integer:
        return ::qHash(v.get<qint64>(), seed);
    case Json::value_t::number_unsigned: {
        const auto u = v.get<quint64>();
        return u <= quint64(std::numeric_limits<qint64>::max()) ? ::qHash(qint64(u), seed) : ::qHash(u, seed);
    }
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        return ::qHash(d == 0.0 ? 0.0 : d, seed); // 0.0 and -0.0 compare equal
    }
    case Json::value_t::string:
        return ::qHash(jsonText(v), seed);
    default:
        return ::qHash(writeJson(v), seed);
    }
}

// Length is counted in UTF-16 units, so a character outside the basic plane uses two of the 200.
// Control characters up to U+001F are refused anywhere in the id.
bool isValidRowId(const QString& id) {
    if (id.isEmpty() || id.size() > kMaxRowIdLength)
        return false;
    return std::none_of(id.begin(), id.end(), [](QChar ch) { return ch.unicode() <= 0x1F; });
}

// The checks of fromJson in its order; a field that is not text is given as none.
void checkChange(const std::optional<QString>& t, const std::optional<QString>& r,
                 const std::optional<QString>& c, const std::optional<QString>& h, const Json& v) {
    // Null means an unknown table. A known table without columns gives an empty list instead, so
    // it passes here and can still take `_present` below.
    const QStringList* columns = t ? syncedColumnsOf(*t) : nullptr;
    if (!columns)
        refuse("Unknown table");
    if (!r || !isValidRowId(*r))
        refuse("Bad row id");
    if (!c)
        refuse("Unknown column");
    // `_present` is accepted for every synced table although no column list names it, and unlike a
    // real column it takes only a boolean, not null.
    const bool present = *c == QLatin1String("_present");
    if (!present && !columns->contains(*c))
        refuse("Unknown column");
    if (!h || !isValidHlc(*h))
        refuse("Bad clock");
    if (!isScalar(v))
        refuse("Bad value");
    if (present && !v.is_boolean())
        refuse("_present must be true or false");
    if (v.is_string() && 3 * qsizetype(jsonText(v).size()) > kMaxValueBytes)
        refuse("Value too large");
}

// Turns a wrong type into none, so that `checkChange` refuses it with the message for that field.
std::optional<QString> textOf(const Json& v) {
    if (!v.is_string())
        return std::nullopt;
    return jsonText(v);
}

} // namespace

SyncChange SyncChange::fromJson(const Json& value) {
    if (!value.is_object())
        refuse("A change must be an object");
    const auto t = textOf(member(value, "t"));
    const auto r = textOf(member(value, "r"));
    const auto c = textOf(member(value, "c"));
    const auto h = textOf(member(value, "h"));
    // A missing "v" reads as null, which is a valid value for an ordinary column.
    const Json& v = member(value, "v");
    // Must come before the dereferences below: it throws when any of the four texts is absent.
    checkChange(t, r, c, h, v);
    return SyncChange{*t, *r, *c, v, *h};
}

void SyncChange::check() const {
    checkChange(t, r, c, h, v);
}

Json SyncChange::toJson() const {
    Json out = Json::object();
    out["t"] = toStd(t);
    out["r"] = toStd(r);
    out["c"] = toStd(c);
    out["v"] = v;
    out["h"] = toStd(h);
    return out;
}

// The texts go to one `arg` call, which fills the places in a single pass. With chained calls, a
// "%2" inside a row id or value would itself be replaced.
QString SyncChange::toString() const {
    return QStringLiteral("SyncChange(t: %1, r: %2, c: %3, v: %4, h: %5)").arg(t, r, c, writeJson(v), h);
}

bool operator==(const SyncChange& a, const SyncChange& b) {
    return a.t == b.t && a.r == b.r && a.c == b.c && a.h == b.h && sameValue(a.v, b.v);
}

size_t qHash(const SyncChange& change, size_t seed) {
    seed = ::qHash(change.t, seed);
    seed = ::qHash(change.r, seed);
    seed = ::qHash(change.c, seed);
    seed = ::qHash(change.h, seed);
    return hashValue(change.v, seed);
}

Json SyncRequest::toJson() const {
    Json list = Json::array();
    for (const SyncChange& change : changes)
        list.push_back(change.toJson());
    Json out = Json::object();
    out["cursor"] = cursor;
    out["limit"] = limit;
    out["changes"] = std::move(list);
    return out;
}

// Writes the same members as `toJson` straight into one buffer, without building a Json tree
// first. A member added to one form must be added to the other.
QByteArray SyncRequest::toJsonUtf8() const {
    QByteArray out;
    // Only a first estimate; the array grows when changes carry long values.
    out.reserve(64 + changes.size() * 128);
    out += "{\"cursor\":";
    out += QByteArray::number(cursor);
    out += ",\"limit\":";
    out += QByteArray::number(limit);
    out += ",\"changes\":[";
    bool first = true;
    for (const SyncChange& change : changes) {
        out += first ? "{\"t\":" : ",{\"t\":";
        first = false;
        appendJsonString(out, change.t);
        out += ",\"r\":";
        appendJsonString(out, change.r);
        out += ",\"c\":";
        appendJsonString(out, change.c);
        out += ",\"v\":";
        appendJson(out, change.v);
        out += ",\"h\":";
        appendJsonString(out, change.h);
        out += '}';
    }
    out += "]}";
    return out;
}

SyncResponse SyncResponse::fromJson(const Json& value) {
    if (!value.is_object())
        refuse("Response must be an object");
    const Json& cursor = member(value, "cursor");
    // A cursor beyond 64 bits cannot be stored; it is as unusable as a missing one.
    if (!cursor.is_number_integer() ||
        (cursor.is_number_unsigned() && cursor.get<quint64>() > quint64(std::numeric_limits<qint64>::max())))
        refuse("Bad cursor");
    const Json& changes = member(value, "changes");
    if (!changes.is_array())
        refuse("changes must be a list");
    // Lenient, unlike the cursor and the change list: anything but a true boolean reads as no
    // more.
    const Json& more = member(value, "more");

    SyncResponse response;
    response.cursor = cursor.get<qint64>();
    response.more = more.is_boolean() && more.get<bool>();
    response.changes.reserve(qsizetype(changes.size()));
    // One bad change throws and discards the whole response, so no caller sees a cursor that has
    // moved past a change it did not get.
    for (const Json& change : changes)
        response.changes.append(SyncChange::fromJson(change));
    // Missing or not a list leaves `shares` unset, which differs from an empty list: `toJson`
    // writes the key for an empty list and omits it when unset.
    const Json& shares = member(value, "shares");
    if (shares.is_array())
        response.shares = QList<Json>(shares.begin(), shares.end());
    return response;
}

Json SyncResponse::toJson() const {
    Json list = Json::array();
    for (const SyncChange& change : changes)
        list.push_back(change.toJson());
    Json out = Json::object();
    out["cursor"] = cursor;
    out["more"] = more;
    out["changes"] = std::move(list);
    if (shares) {
        Json list = Json::array();
        for (const Json& share : *shares)
            list.push_back(share);
        out["shares"] = std::move(list);
    }
    return out;
}

// Keeps one change per table, row and column, the one with the greatest clock, and returns them in
// clock order. For cell A at clock 1, B at 2 and A at 3, the result is B at 2, then A at 3.
QList<SyncChange> collapseChanges(const QList<SyncChange>& changes) {
    struct Cell {
        QString t, r, c;
        bool operator==(const Cell&) const = default;
    };
    struct CellHash {
        size_t operator()(const Cell& cell, size_t seed = 0) const {
            return qHashMulti(seed, cell.t, cell.r, cell.c);
        }
    };
    // Plain text comparison orders clocks by time because both number parts have a fixed width;
    // the part after them decides between equal numbers.
    const auto byClock = [](const SyncChange& a, const SyncChange& b) { return a.h < b.h; };
    std::unordered_map<Cell, qsizetype, CellHash> index;
    index.reserve(std::size_t(changes.size()));
    // Mostly each cell comes once, in the order of its clock: the list is its own result.
    bool once = true;
    for (const SyncChange& change : changes)
        if (!index.try_emplace(Cell{change.t, change.r, change.c}, 0).second) {
            once = false;
            break;
        }
    // The list goes back as it is, sharing its storage, since QList copies only on write.
    if (once && std::is_sorted(changes.begin(), changes.end(), byClock))
        return changes;
    // The first pass stored 0 for each cell as a placeholder; left in, those would be taken for
    // positions in `held`.
    index.clear();
    QList<SyncChange> held;
    for (const SyncChange& change : changes) {
        // `held.size()` is taken before the append, so it is the position the new change will get.
        // On a repeat, `it` leads to the change already held. The comparison below is strict, so
        // of two equal clocks the earlier change stays.
        auto [it, inserted] = index.try_emplace(Cell{change.t, change.r, change.c}, held.size());
        if (inserted)
            held.append(change);
        else if (change.h > held[it->second].h)
            held[it->second] = change;
    }
    // Has to come last, because sorting moves the changes and makes the positions in `index`
    // stale.
    std::stable_sort(held.begin(), held.end(), byClock);
    return held;
}

bool isValidHlc(const QString& text) {
    // 13 digits, "-", 10 digits, "-", then 1 to 64 of [A-Za-z0-9_-]; checked for every change
    // sent or received, so by hand rather than by a pattern.
    constexpr qsizetype kDevice = 25;
    // The fixed part is 13 + 1 + 10 + 1 = 25 characters, so valid lengths run from 26 to 89.
    if (text.size() <= kDevice || text.size() > kDevice + 64)
        return false;
    const auto digit = [](QChar ch) { return ch >= u'0' && ch <= u'9'; };
    // Positions 13 and 24 must be dashes and the others ASCII digits; `QChar::isDigit` would also
    // accept digits of other scripts.
    for (qsizetype i = 0; i < kDevice; ++i)
        if (i == 13 || i == 24 ? text[i] != u'-' : !digit(text[i]))
            return false;
    for (qsizetype i = kDevice; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (!digit(ch) && !(ch >= u'a' && ch <= u'z') && !(ch >= u'A' && ch <= u'Z') && ch != u'_' &&
            ch != u'-')
            return false;
    }
    return true;
}

// Upper-cases and drops whatever is not an ASCII letter or digit, so "abcd-2345" and "ABCD 2345"
// both give "ABCD2345".
QString normalisePairingCode(const QString& text) {
    QString out;
    for (QChar ch : text.toUpper()) {
        if ((ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9'))
            out.append(ch);
    }
    return out;
}

bool isValidPairingCode(const QString& text) {
    // Leaves out 0, 1, I, L, O and U. Normalising keeps those characters, so a code containing one
    // is refused here, not shortened or corrected.
    static const QString symbols = QStringLiteral("23456789ABCDEFGHJKMNPQRSTVWXYZ");
    const QString code = normalisePairingCode(text);
    return code.size() == 8 &&
           std::all_of(code.begin(), code.end(), [](QChar ch) { return symbols.contains(ch); });
}

// Built once on first use and constant afterwards, so pointers into it stay valid while the
// program runs. A column missing here makes `checkChange` refuse its changes.
const QList<SyncedTable>& syncedColumns() {
    static const QList<SyncedTable> tables = [] {
        // Splits on spaces. Lists that span several literals are joined by the compiler, so the
        // space at the end of a piece is needed: without it "updated_at" and "deleted_at" would
        // become one name.
        auto cols = [](const char* list) {
            return QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
        };
        return QList<SyncedTable>{
            {QStringLiteral("projects"),
             cols(
                 "name color parent_id is_favorite is_archived sort_order view_options created_at updated_at "
                 "deleted_at")},
            {QStringLiteral("sections"),
             cols("project_id name sort_order is_collapsed is_archived created_at updated_at deleted_at")},
            {QStringLiteral("labels"),
             cols("name color is_favorite sort_order created_at updated_at deleted_at")},
            {QStringLiteral("tasks"),
             cols("title description project_id section_id parent_id priority due_date due_time recurrence "
                  "deadline duration_minutes completed_at sort_order is_collapsed assignee_id assigned_by "
                  "created_at updated_at deleted_at")},
            {QStringLiteral("task_labels"), {}},
            {QStringLiteral("comments"), cols("task_id body author_id created_at updated_at deleted_at")},
            {QStringLiteral("reactions"), cols("comment_id user_id emoji created_at")},
            {QStringLiteral("reminders"), cols("task_id spec created_at updated_at deleted_at")},
            {QStringLiteral("attachments"),
             cols("comment_id file_name mime_type size_bytes hash created_at updated_at deleted_at")},
            {QStringLiteral("completions"), cols("task_id completed_at due_date due_time")},
            {QStringLiteral("project_comments"), cols("project_id body created_at updated_at deleted_at")},
            {QStringLiteral("activity"),
             cols("event entity_type entity_id project_id title field old_value new_value at_ms device")},
            {QStringLiteral("filters"),
             cols("name query color is_favorite sort_order view_options created_at updated_at deleted_at")},
        };
    }();
    return tables;
}

// Matches the table name exactly. The result points into the static list, so callers neither own
// nor free it, and must test for null.
const QStringList* syncedColumnsOf(const QString& table) {
    for (const SyncedTable& entry : syncedColumns()) {
        if (entry.table == table)
            return &entry.columns;
    }
    return nullptr;
}

} // namespace kelvarin
