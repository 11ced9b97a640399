// The version-2 writer. It prints the text record by record instead of building a JSON
// tree first (a tree of a large account costs more to build and free than to print), and
// hands it on in pieces, so that a whole account never needs to be in memory as text; the
// tests hold it to the exact text of writeJsonLayout over the records' toJson().
#include "core/backup.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <vector>

namespace kelvarin {

namespace {

// Appends JSON text to a string owned by the caller, which must outlive the writer. m_first is a
// stack with one entry per open container: its depth gives the indentation and its top decides
// whether a comma is due. Inside a container, each value must be preceded by key() in an object or
// element() in an array, and each open() needs a matching close(); none of this is checked.
class LayoutWriter {
public:
    explicit LayoutWriter(QString& out)
        : m_out(out) {}

    // Containers: one space per level; empty ones close on their own line as {} or [].
    void open(char16_t bracket) {
        // No line break yet: the first key() or element() writes it, which is how an empty
        // container stays on one line.
        m_out += QChar(bracket);
        m_first.push_back(true);
    }
    void close(char16_t bracket) {
        const bool empty = m_first.back();
        // Popped before indent(), so the closing bracket lines up with the line that opened the
        // container.
        m_first.pop_back();
        if (!empty) {
            m_out += u'\n';
            indent();
        }
        m_out += QChar(bracket);
    }
    // Starts the next element of an array.
    void element() {
        separate();
        indent();
    }
    // Starts the next member of an object.
    void key(QLatin1String name) {
        // The name goes out unescaped, so this overload suits literal names without quotes,
        // backslashes or control characters. The QString overload escapes, as setting names come
        // from data.
        separate();
        indent();
        m_out += u'"';
        m_out += name;
        m_out += QLatin1String("\": ");
    }
    void key(const QString& name) {
        separate();
        indent();
        string(name);
        m_out += QLatin1String(": ");
    }

    // Copies stretches of ordinary characters in one append and stops only at those JSON requires
    // to be escaped. For a"b it appends a, then the escaped quote, then b. Non-ASCII text passes
    // through unchanged, surrogate pairs included.
    void string(const QString& text) {
        m_out += u'"';
        qsizetype runStart = 0;
        const qsizetype n = text.size();
        const QChar* data = text.constData();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = data[i].unicode();
            if (c >= 0x20 && c != u'"' && c != u'\\')
                continue;
            m_out.append(data + runStart, i - runStart);
            // The next run starts behind the escaped character, which the switch writes itself.
            runStart = i + 1;
            switch (c) {
            case u'"':
                m_out += QLatin1String("\\\"");
                break;
            case u'\\':
                m_out += QLatin1String("\\\\");
                break;
            case u'\b':
                m_out += QLatin1String("\\b");
                break;
            case u'\f':
                m_out += QLatin1String("\\f");
                break;
            case u'\n':
                m_out += QLatin1String("\\n");
                break;
            case u'\r':
                m_out += QLatin1String("\\r");
                break;
            case u'\t':
                m_out += QLatin1String("\\t");
                break;
            default: {
                static const char hex[] = "0123456789abcdef";
                const char16_t escaped[] = {
                    u'\\', u'u', u'0', u'0', char16_t(hex[c >> 4]), char16_t(hex[c & 0xF])};
                m_out.append(reinterpret_cast<const QChar*>(escaped), 6);
            }
            }
        }
        // The run after the last escape, or the whole text if nothing needed one.
        m_out.append(data + runStart, n - runStart);
        m_out += u'"';
    }

    void member(QLatin1String name, const QString& text) {
        key(name);
        string(text);
    }
    // An absent value is written as null rather than left out, so each record keeps its full set
    // of keys.
    void member(QLatin1String name, const std::optional<QString>& text) {
        key(name);
        if (text)
            string(*text);
        else
            null();
    }
    void member(QLatin1String name, qint64 number) {
        key(name);
        m_out += QString::number(number);
    }
    void member(QLatin1String name, const std::optional<int>& number) {
        key(name);
        if (number)
            m_out += QString::number(*number);
        else
            null();
    }
    void member(QLatin1String name, bool flag) {
        key(name);
        m_out += flag ? QLatin1String("true") : QLatin1String("false");
    }
    // An invalid moment becomes null. A valid one skips the escaping, which relies on the
    // formatted time holding nothing that needs it.
    void member(QLatin1String name, const QDateTime& moment) {
        key(name);
        if (moment.isValid())
            quotedAscii(formatBackupDateTime(moment));
        else
            null();
    }
    // Each branch writes the key exactly once; the first leaves it to the overload above.
    void member(QLatin1String name, const std::optional<QDateTime>& moment) {
        if (moment)
            member(name, *moment);
        else {
            key(name);
            null();
        }
    }
    void member(QLatin1String name, const QStringList& texts) {
        key(name);
        open(u'[');
        for (const QString& text : texts) {
            element();
            string(text);
        }
        close(u']');
    }

private:
    // The comma is written ahead of an element, never behind one, so close() has no trailing comma
    // to remove. Clearing the flag also tells close() that the container is not empty.
    void separate() {
        m_out += m_first.back() ? QLatin1String("\n") : QLatin1String(",\n");
        m_first.back() = false;
    }
    void indent() { m_out.append(QString(qsizetype(m_first.size()), u' ')); }
    void null() { m_out += QLatin1String("null"); }
    void quotedAscii(const QString& text) {
        m_out += u'"';
        m_out += text;
        m_out += u'"';
    }

    QString& m_out;
    std::vector<bool> m_first; // per open container: nothing written into it yet
};

#define L(name) QLatin1String(name)

// The write() overloads fill an object that State::add() opens and closes. Their call order is the
// key order in the text, since nothing sorts it later.
void write(LayoutWriter& w, const ProjectRec& r) {
    w.member(L("id"), r.id);
    w.member(L("name"), r.name);
    w.member(L("color"), r.color);
    w.member(L("parentId"), r.parentId);
    w.member(L("isFavorite"), r.isFavorite);
    w.member(L("isArchived"), r.isArchived);
    w.member(L("sortOrder"), r.sortOrder);
    w.member(L("viewOptions"), r.viewOptions);
}

void write(LayoutWriter& w, const SectionRec& r) {
    w.member(L("id"), r.id);
    w.member(L("projectId"), r.projectId);
    w.member(L("name"), r.name);
    w.member(L("sortOrder"), r.sortOrder);
    w.member(L("isCollapsed"), r.isCollapsed);
    w.member(L("isArchived"), r.isArchived);
}

void write(LayoutWriter& w, const LabelRec& r) {
    w.member(L("id"), r.id);
    w.member(L("name"), r.name);
    w.member(L("color"), r.color);
    w.member(L("isFavorite"), r.isFavorite);
    w.member(L("sortOrder"), r.sortOrder);
}

void write(LayoutWriter& w, const TaskRec& r) {
    w.member(L("id"), r.id);
    w.member(L("title"), r.title);
    w.member(L("description"), r.description);
    w.member(L("projectId"), r.projectId);
    w.member(L("sectionId"), r.sectionId);
    w.member(L("parentId"), r.parentId);
    // The cast selects the qint64 overload; a plain int converts equally well to bool, so the call
    // would be ambiguous.
    w.member(L("priority"), qint64(r.priority));
    w.member(L("dueDate"), r.dueDate);
    w.member(L("dueTime"), r.dueTime);
    w.member(L("recurrence"), r.recurrence);
    w.member(L("deadline"), r.deadline);
    w.member(L("durationMinutes"), r.durationMinutes);
    w.member(L("completedAt"), r.completedAt);
    w.member(L("sortOrder"), r.sortOrder);
    w.member(L("isCollapsed"), r.isCollapsed);
    w.member(L("labelIds"), r.labelIds);
    w.member(L("createdAt"), r.createdAt);
}

void write(LayoutWriter& w, const CommentRec& r) {
    w.member(L("id"), r.id);
    w.member(L("taskId"), r.taskId);
    w.member(L("body"), r.body);
    w.member(L("createdAt"), r.createdAt);
}

void write(LayoutWriter& w, const ReminderRec& r) {
    w.member(L("id"), r.id);
    w.member(L("taskId"), r.taskId);
    w.member(L("spec"), r.spec);
}

void write(LayoutWriter& w, const CompletionRec& r) {
    w.member(L("id"), r.id);
    w.member(L("taskId"), r.taskId);
    w.member(L("completedAt"), r.completedAt);
    w.member(L("dueDate"), r.dueDate);
    w.member(L("dueTime"), r.dueTime);
}

void write(LayoutWriter& w, const ProjectCommentRec& r) {
    w.member(L("id"), r.id);
    w.member(L("projectId"), r.projectId);
    w.member(L("body"), r.body);
    w.member(L("createdAt"), r.createdAt);
}

void write(LayoutWriter& w, const FilterRec& r) {
    w.member(L("id"), r.id);
    w.member(L("name"), r.name);
    w.member(L("query"), r.query);
    w.member(L("color"), r.color);
    w.member(L("isFavorite"), r.isFavorite);
    w.member(L("sortOrder"), r.sortOrder);
    w.member(L("viewOptions"), r.viewOptions);
}

// The order of the lists in the text. The add() overloads of BundleWriter pass positions in this
// array, so a change here must be matched there.
const std::array<QLatin1String, 9> kLists = {L("projects"),  L("sections"),        L("labels"),
                                              L("tasks"),     L("comments"),        L("reminders"),
                                              L("completions"), L("projectComments"), L("filters")};

} // namespace

// Holds the progress of one document. `w` keeps a reference to `buffer`, so a State must stay
// where it was built; BundleWriter therefore owns it through a pointer.
struct BundleWriter::State {
    Sink sink;
    qsizetype piece = kPiece;
    QString buffer;
    LayoutWriter w{buffer};
    int list = -1; // the list open now: an index of kLists
    bool begun = false;
    bool finished = false;

    // Closes the lists up to `index`, writing the ones between empty, and opens it.
    void moveTo(int index) {
        // The same index may repeat, for further records of the open list, but going back is
        // refused because a closed list cannot be reopened.
        if (!begun || finished || index < list)
            throw std::logic_error("bundle records written out of order");
        // From sections (1) to tasks (3), this closes sections, writes labels as an empty list and
        // opens tasks. At the start `list` is -1 and there is nothing to close.
        while (list < index) {
            if (list >= 0)
                w.close(u']');
            ++list;
            w.key(kLists[size_t(list)]);
            w.open(u'[');
        }
    }
    template <typename Rec> void add(int index, const Rec& rec) {
        // Opens the list if needed before the record starts. The size is tested only after the
        // closing brace, so a piece may run over the limit but never ends inside a record.
        moveTo(index);
        w.element();
        w.open(u'{');
        write(w, rec);
        w.close(u'}');
        if (buffer.size() >= piece)
            flush();
    }
    void flush() {
        if (buffer.isEmpty())
            return;
        // The buffer is reused right after this call, so a sink that wants to keep the text must
        // hold a QString of its own, not the reference.
        sink(buffer);
        buffer.resize(0); // keeps the capacity for the next piece
    }
};

// Space is reserved up front for piece sizes up to kPiece only. A caller may pass the largest
// qsizetype to get a single piece, and adding 4096 to that would overflow; such a caller sets the
// capacity through reserve().
BundleWriter::BundleWriter(Sink sink, qsizetype piece)
    : m_state(std::make_unique<State>()) {
    m_state->sink = std::move(sink);
    m_state->piece = piece;
    // A piece ends after the record that filled it.
    if (piece <= kPiece)
        m_state->buffer.reserve(piece + 4096);
}

void BundleWriter::reserve(qsizetype size) {
    m_state->buffer.reserve(size);
}

// Defined here because the unique_ptr needs the complete State to delete it. It does not finish
// the document: text not yet flushed is dropped.
BundleWriter::~BundleWriter() = default;

// Must be called once, before any record. It leaves the outermost object open for the lists, and
// finish() closes it.
void BundleWriter::begin(const BundleSettings& settings) {
    State& s = *m_state;
    if (s.begun)
        throw std::logic_error("bundle begun twice");
    s.begun = true;
    // A key given twice keeps its first place and takes its last value, as a JSON object would.
    BundleSettings uniqueSettings;
    // Maps a key to its position in uniqueSettings: a=1, b=2, a=3 comes out as a=3, b=2.
    QHash<QString, qsizetype> settingIndex;
    for (const auto& [key, value] : settings) {
        const auto it = settingIndex.constFind(key);
        if (it == settingIndex.cend()) {
            settingIndex.insert(key, uniqueSettings.size());
            uniqueSettings.append({key, value});
        } else {
            uniqueSettings[*it].second = value;
        }
    }
    LayoutWriter& w = s.w;
    w.open(u'{');
    w.member(L("format"), QStringLiteral("kelvarin-backup"));
    w.member(L("version"), qint64(2));
    w.member(L("exportedAt"), Clock::now());
    w.key(L("settings"));
    w.open(u'{');
    for (const auto& [key, value] : uniqueSettings) {
        w.key(key);
        w.string(value);
    }
    w.close(u'}');
}

// Each overload passes the position of its list in kLists. Records must therefore arrive grouped
// by type and in that order, or moveTo() throws.
void BundleWriter::add(const ProjectRec& r) {
    m_state->add(0, r);
}
void BundleWriter::add(const SectionRec& r) {
    m_state->add(1, r);
}
void BundleWriter::add(const LabelRec& r) {
    m_state->add(2, r);
}
void BundleWriter::add(const TaskRec& r) {
    m_state->add(3, r);
}
void BundleWriter::add(const CommentRec& r) {
    m_state->add(4, r);
}
void BundleWriter::add(const ReminderRec& r) {
    m_state->add(5, r);
}
void BundleWriter::add(const CompletionRec& r) {
    m_state->add(6, r);
}
void BundleWriter::add(const ProjectCommentRec& r) {
    m_state->add(7, r);
}
void BundleWriter::add(const FilterRec& r) {
    m_state->add(8, r);
}

void BundleWriter::finish() {
    State& s = *m_state;
    // Moving to the last list writes those that got no record as empty, so all nine keys are
    // present even for an empty bundle. It also throws if begin() was not called or the document
    // is already finished.
    s.moveTo(int(kLists.size()) - 1);
    s.w.close(u']');
    s.w.close(u'}');
    // Set before the last flush, so even if the sink throws there, a second finish() cannot close
    // the document again.
    s.finished = true;
    s.flush();
}

QString Bundle::toJsonString() const {
    QString out;
    // A rough guess that only saves reallocations; the string still grows if it is short. For 100
    // tasks and 20 comments it gives 1024 + 55000 + 4000 = 60024 characters.
    const qsizetype size = 1024 + 550 * tasks.size() + 200 * (comments.size() + completions.size());
    // One piece, the whole text: handed over once, without a copy.
    BundleWriter writer([&out](const QString& piece) { out = piece; }, std::numeric_limits<qsizetype>::max());
    writer.reserve(size);
    writer.begin(settings);
    const auto all = [&writer](const auto& records) {
        for (const auto& r : records)
            writer.add(r);
    };
    // These calls must follow the order of kLists.
    all(projects);
    all(sections);
    all(labels);
    all(tasks);
    all(comments);
    all(reminders);
    all(completions);
    all(projectComments);
    all(filters);
    // The buffer never reaches the piece size, so this makes the only call to the sink and fills
    // `out`, which is empty until now.
    writer.finish();
    return out;
}

#undef L

} // namespace kelvarin
