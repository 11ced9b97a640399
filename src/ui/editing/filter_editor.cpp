/*
 * Edits a saved filter or makes a new one, checking the query and counting the matching open tasks
 * while the user types. A change of the query text runs check(), which parses it into m_compiled
 * or m_errorText, marks the faulty characters through the highlighter and starts or drops the live
 * task list. refresh() then turns that state into the status line and the Save button. recount()
 * runs after a check, a new task list or a catalogue change. save() writes through the repository
 * and leaves the page on success.
 */
#include "ui/editing/filter_editor.h"

#include "core/errors.h"
#include "core/filter_exception.h"
#include "core/text.h"
#include "data/repository/repo.h"
#include "ui/editing/project_dialogs.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/live.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/text_limit.h"
#include "ui/kit/theme_follow.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace kelvarin {

// ---- QueryController

QueryController::QueryController(QTextDocument* document)
    : QSyntaxHighlighter(document) {}

// Highlights again only when the range differs from the stored one. m_error has to be set before
// rehighlight(), because highlightBlock() reads it.
void QueryController::setError(const std::optional<Error>& error) {
    const bool same = (!error && !m_error) ||
                      (error && m_error && error->start == m_error->start && error->end == m_error->end);
    m_error = error;
    // Re-marking only the formats keeps the caret and the selection where they are.
    if (!same)
        rehighlight();
}

// Clamps the range to the text and widens an empty one to a single character, so that there is
// something to underline. In a text of 10 characters, 5..5 becomes 5..6 and 8..20 becomes 8..10.
// An error at the very end, such as 10..10, has no character left and gives no span.
std::optional<QueryController::Span> QueryController::buildTextSpan(int length,
                                                                    const std::optional<Error>& error) {
    if (!error || length <= 0)
        return std::nullopt;
    const int start = std::clamp(error->start, 0, length);
    const int end = std::clamp(error->end > start ? error->end : start + 1, start, length);
    if (start >= end)
        return std::nullopt;
    return Span{start, end};
}

// Works on one paragraph at a time, while the span counts from the start of the document, so the
// two are intersected and shifted. With a span of 8..13 and a paragraph at position 10 holding 6
// characters, `from` is 10 and `to` is 13, and its first three characters are marked.
void QueryController::highlightBlock(const QString& text) {
    const QTextDocument* doc = document();
    // characterCount() includes the paragraph separator that ends the document, hence the minus
    // one. An empty document gives length 0 and so no span.
    const auto span = buildTextSpan(doc ? doc->characterCount() - 1 : 0, m_error);
    if (!span)
        return;
    const int blockStart = currentBlock().position();
    const int from = std::max(span->start, blockStart);
    const int to = std::min(span->end, blockStart + int(text.size()));
    if (from >= to)
        return;
    QTextCharFormat marked;
    const QColor error = currentScheme().error;
    marked.setForeground(error);
    marked.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    marked.setUnderlineColor(error);
    setFormat(from - blockStart, to - from, marked);
}

// ---- Texts

QString matchCountText(int count) {
    // Noun and verb take their endings in opposite cases: 1 gives "1 open task matches right
    // now.", while 0 and 2 give "0 open tasks match" and "2 open tasks match".
    return QString::number(count) + QStringLiteral(" open task") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" match") +
           (count == 1 ? QStringLiteral("es") : QString()) + QStringLiteral(" right now.");
}

const QList<QPair<QString, QString>>& filterExamples() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The first string of a pair goes into the query field as it stands and must therefore
    // parse; the second is only shown.
    static const QList<QPair<QString, QString>> examples = {
        {QStringLiteral("today | overdue"), QStringLiteral("Due today or late")},
        {QStringLiteral("(today | overdue) & p1"), QStringLiteral("Urgent and due")},
        {QStringLiteral("#Work & !subtask"), QStringLiteral("Top-level tasks in Work")},
        {QStringLiteral("##Home & %errands"),
         QStringLiteral("In Home or its sub-projects, with the label errands")},
        {QStringLiteral("no date & no labels"), QStringLiteral("Nothing planned yet")},
        {QStringLiteral("7 days & !recurring"), QStringLiteral("Due this week, not repeating")},
        {QStringLiteral("due before: next monday"), QStringLiteral("Due before Monday")},
        {QStringLiteral("search: invoice"), QStringLiteral("Mentions \"invoice\"")},
        {QStringLiteral("p1 & overdue, p4 & today"), QStringLiteral("Two lists in one view")},
    };
    return examples;
}

// ---- The page

namespace {

QLabel* plain(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel otherwise guesses the format, and a text with tags in it would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// An example row: a button laid out by its own labels, asking for the height they need in the
// font they get once polished (a height fixed when built cut off their descenders).
class ExampleRow : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    // Until a layout is installed the button's own hints answer; after that the labels inside
    // decide. The height depends on the width because both labels wrap, so a narrower row needs
    // more lines.
    [[nodiscard]] QSize sizeHint() const override {
        return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint();
    }
    [[nodiscard]] QSize minimumSizeHint() const override {
        return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
    }
    [[nodiscard]] bool hasHeightForWidth() const override {
        return layout() && layout()->hasHeightForWidth();
    }
    [[nodiscard]] int heightForWidth(int width) const override {
        return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
    }
};

// A field under its label, close to it; the label names the field for assistive tools too.
void addLabelled(QVBoxLayout* list, const QString& text, QWidget* field) {
    auto* label = new QLabel(text, field->parentWidget());
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(field);
    setTextStyle(label, TextStyle::labelMedium);
    label->setProperty("muted", true);
    // The nested layout puts 4 pixels between label and field, against the 10 that separate the
    // entries of the page.
    auto* pair = new QVBoxLayout;
    pair->setSpacing(4);
    pair->addWidget(label);
    pair->addWidget(field);
    list->addLayout(pair);
}

// Takes the system's fixed-pitch family but the size of `base`, so that queries come out as large
// as the text around them.
QFont monospace(const QFont& base) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in pixels has no point size (-1): keep whichever unit it uses.
    if (base.pixelSize() > 0)
        f.setPixelSize(base.pixelSize());
    else
        f.setPointSizeF(base.pointSizeF());
    return f;
}

} // namespace

FilterEditorPage::FilterEditorPage(const std::optional<QString>& filterId, const QString& initialQuery,
                                   QWidget* parent)
    : QWidget(parent)
    , m_filterId(filterId)
    , m_initialQuery(initialQuery) {
    setObjectName(QStringLiteral("filterEditor"));
    const QString title = filterId ? QStringLiteral("Edit filter") : QStringLiteral("New filter");
    setAccessibleName(title);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setProperty("role", QStringLiteral("bar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 16, 8);
    auto* back = new BackButton(bar);
    barLayout->addWidget(back);
    auto* heading = plain(title, bar);
    heading->setObjectName(QStringLiteral("pageTitle"));
    heading->setWordWrap(false);
    setTextStyle(heading, TextStyle::titleLarge);
    barLayout->addWidget(heading, 1);
    m_save = new QPushButton(QStringLiteral("Save"), bar);
    m_save->setProperty("kind", QStringLiteral("text"));
    m_save->setAccessibleName(QStringLiteral("Save"));
    connect(m_save, &QPushButton::clicked, this, &FilterEditorPage::save);
    barLayout->addWidget(m_save);
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(16, 12, 16, 24);
    list->setSpacing(10);

    m_name = new QLineEdit(body);
    limitGrowth(m_name, 100);
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    addLabelled(list, QStringLiteral("Name"), m_name);

    m_query = new QPlainTextEdit(body);
    m_query->setPlaceholderText(QStringLiteral("today | overdue"));
    m_query->setAccessibleName(QStringLiteral("Query"));
    m_query->setFont(monospace(font()));
    // Tab moves on to the next control, where a plain text edit would insert a tab character.
    m_query->setTabChangesFocus(true);
    m_query->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_query->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_controller = new QueryController(m_query->document());
    // The error's mark takes the scheme's colour when it is made: a new theme marks it again.
    followTheme(m_query, [c = m_controller] { c->rehighlight(); });
    addLabelled(list, QStringLiteral("Query"), m_query);
    // The field grows with its text instead of scrolling inside the page. Its border and
    // padding come from the style sheet (the border is a pixel wider while focused).
    auto fit = [this] {
        // The style sheet must have been applied before the font and the margins are read, or the
        // height would be worked out from the wrong values.
        m_query->ensurePolished();
        // For a QPlainTextEdit the document's height is a number of lines, wrapped ones included,
        // not of pixels. Two lines with a spacing of 17 and a document margin of 4 give 34 + 8,
        // plus the frame and 2 more. An empty query still gets one line.
        const int lines = std::max(1, int(m_query->document()->size().height()));
        const QFontMetrics fm(m_query->font());
        const QMargins frame = m_query->contentsMargins();
        m_query->setFixedHeight(lines * fm.lineSpacing() + 2 * int(m_query->document()->documentMargin()) +
                                frame.top() + frame.bottom() + 2);
    };
    connect(m_query->document(), &QTextDocument::contentsChanged, this, fit);

    m_status = plain(QString(), body);
    // Room for three lines at most, so that a long error message cannot push the rest of the page
    // down.
    m_status->setMaximumHeight(3 * m_status->fontMetrics().lineSpacing() + 2);
    list->addWidget(m_status);
    m_count = plain(QString(), body);
    list->addWidget(m_count);

    m_swatches = new SwatchGrid(m_color, false, body);
    // m_color holds the choice: load() fills it from a saved filter, a pick replaces it, and
    // save() reads it.
    connect(m_swatches, &SwatchGrid::picked, this, [this](quint32 c) { m_color = c; });
    // At the swatches' own size, in rows from the left edge.
    list->addWidget(m_swatches, 0, Qt::AlignLeft);

    auto* examplesHeading = plain(QStringLiteral("Examples (tap to use)"), body);
    setTextStyle(examplesHeading, TextStyle::titleSmall);
    list->addWidget(examplesHeading);
    for (const auto& [query, description] : filterExamples()) {
        auto* row = new ExampleRow(body);
        row->setProperty("kind", QStringLiteral("listItem"));
        // The button has no text of its own, its words being in child labels, so assistive tools
        // are given the query as its name.
        row->setAccessibleName(query);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(8, 6, 8, 6);
        rowLayout->setSpacing(2);
        auto* q = plain(query, row);
        q->setFont(monospace(font()));
        // The labels lie on top of the button. Letting the mouse through them makes the whole row
        // clickable.
        q->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* d = plain(description, row);
        d->setProperty("muted", true);
        d->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(q);
        rowLayout->addWidget(d);
        const QString text = query;
        // Replaces the whole query. The change signal connected further down then checks and
        // counts it just as if it had been typed.
        connect(row, &QPushButton::clicked, this, [this, text] { m_query->setPlainText(text); });
        list->addWidget(row);
    }
    auto* note =
        plain(QStringLiteral("& means and, | means or, ! means not. A comma starts a separate list. "
                             "#Project, ##Project (with sub-projects), %label, /section. See Help for "
                             "every keyword."),
              body);
    QFont small = note->font();
    small.setPixelSize(12);
    note->setFont(small);
    setThemedColor(note, QPalette::WindowText, &ColorScheme::outline);
    list->addWidget(note);
    list->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    connect(m_name, &QLineEdit::textChanged, this, &FilterEditorPage::refresh);
    // Runs before the query's change signal is connected, so filling the field does not set off a
    // check of its own; load() ends with one check() and refresh() instead. The name field is
    // connected already, which only brings an early refresh().
    load();
    // The order matters: refresh() reads m_compiled and m_errorText, which check() has just
    // written.
    connect(m_query, &QPlainTextEdit::textChanged, this, [this] {
        check();
        refresh();
    });
    fit();
    // Recounts without parsing again, so m_compiled may carry an older projects stamp than the
    // catalogue. recount() allows for that.
    followCatalog(this, [this] { recount(); });
    if (!m_filterId)
        setFocusProxy(m_query);
}

FilterEditorPage::~FilterEditorPage() = default;

// A second call does nothing, so that it cannot overwrite what the user has typed.
void FilterEditorPage::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    const Catalog& catalog = AppScope::of(this);
    // An id that the catalogue does not know gives no filter either, and the fields then start out
    // as for a new one.
    const std::optional<Filter> filter = m_filterId ? catalog.filter(*m_filterId) : std::nullopt;
    if (filter) {
        m_name->setText(filter->name);
        m_query->setPlainText(filter->query);
        m_color = quint32(filter->color);
        m_swatches->setChosen(m_color);
    } else {
        m_query->setPlainText(m_initialQuery);
    }
    check();
    refresh();
}

// Leaves one of three states: neither m_compiled nor m_errorText for a blank query, only
// m_compiled for a valid one, only m_errorText for a faulty one.
void FilterEditorPage::check() {
    const QString text = m_query->toPlainText();
    if (trimmed(text).isEmpty()) {
        m_compiled.reset();
        m_errorText.reset();
        m_controller->setError(std::nullopt);
    } else {
        try {
            m_compiled = parseFilter(text, AppScope::of(this).filterEnv());
            m_errorText.reset();
            m_controller->setError(std::nullopt);
        } catch (const FilterException& e) {
            // The parser threw before the assignment, so the last good filter is still held. It
            // has to go, or Save would stay enabled for a faulty query.
            m_compiled.reset();
            m_errorText = e.message();
            m_controller->setError(QueryController::Error{e.start(), e.end()});
        }
    }
    // The subscription depends on having a valid query, not on which one: going from one valid
    // query to another keeps the list and only counts again.
    if (m_compiled && !m_live) {
        // Captured by reference below, so the repository must outlive the subscription.
        Repo& repo = AppScope::repoOf(this);
        m_open.reset();
        m_live = new Live<TaskList>(
            this, [&repo] { return repo.watchAllOpen(); },
            [this](const std::optional<TaskList>& tasks) {
                m_open = tasks;
                recount();
            });
    } else if (!m_compiled && m_live) {
        // With the pointer cleared the next valid query subscribes afresh, and without m_open it
        // does not count tasks from the earlier subscription.
        delete m_live;
        m_live = nullptr;
        m_open.reset();
    }
    recount();
}

void FilterEditorPage::recount() {
    m_count->setVisible(m_compiled.has_value());
    if (!m_compiled)
        return;
    const Catalog& catalog = AppScope::of(this);
    // Stays 0 until the first task list arrives.
    int count = 0;
    if (m_open) {
        // The facts are made from the tasks and the catalogue, not from the query, so typing can
        // reuse them. They are made again when m_open no longer shares its data with the list they
        // came from, or when their stamp is not the filter's.
        if (!m_factsOf.isSharedWith(*m_open) || m_factsStamp != m_compiled->projectsStamp) {
            m_facts = catalog.filterFactsOf(*m_open, &m_factsStamp);
            m_factsOf = *m_open;
        }
        const TaskList& open = *m_open;
        // filterFactsOf() reports the stamp it worked with, which can still differ from the
        // filter's if the projects have changed since the query was parsed. Such facts must not be
        // mixed with this filter, so the tasks are then matched one by one without them. The size
        // test keeps m_facts[i] in step with open[i].
        if (m_factsStamp == m_compiled->projectsStamp && m_facts.size() == size_t(open.size())) {
            const std::vector<char> verdicts = m_compiled->verdicts(m_facts, [&](qsizetype i) {
                return catalog.filterFields(open[i], *m_compiled, m_facts[size_t(i)]);
            });
            count = int(std::count(verdicts.begin(), verdicts.end(), char(1)));
        } else {
            for (const Task& t : open)
                if (m_compiled->matches(catalog.filterFields(t, *m_compiled)))
                    ++count;
        }
    }
    m_count->setText(matchCountText(count));
    setThemedColor(m_count, QPalette::WindowText, &ColorScheme::primary);
}

void FilterEditorPage::refresh() {
    // A save under way, a blank name, or a query that is empty or does not parse each keep the
    // button off.
    m_save->setEnabled(!m_saving && !trimmed(m_name->text()).isEmpty() && m_compiled.has_value());
    if (m_errorText) {
        m_status->setText(*m_errorText);
        setThemedColor(m_status, QPalette::WindowText, &ColorScheme::error);
    } else if (m_compiled) {
        m_status->setText(QStringLiteral("Looks good"));
        setThemedColor(m_status, QPalette::WindowText, &ColorScheme::onSurfaceVariant);
    } else {
        m_status->clear();
    }
    m_status->setVisible(!m_status->text().isEmpty());
}

void FilterEditorPage::save() {
    if (m_saving)
        return;
    // Set, and shown by refresh(), before anything is sent, so that a second click cannot write
    // the filter twice.
    m_saving = true;
    refresh();
    Repo& repo = AppScope::repoOf(this);
    // Copied out of the fields first, so that the write does not reach back into the page's
    // widgets.
    const QString name = m_name->text();
    const QString query = m_query->toPlainText();
    const qint64 color = qint64(m_color);
    const std::optional<QString> id = m_filterId;
    // Shared by the write and the last step. It turns true only if the repository's future
    // succeeds, because a continuation like the ones below is skipped on an exception.
    auto ok = std::make_shared<bool>(false);
    QPointer<FilterEditorPage> self = this;
    QFuture<void> running = guarded(this, [&repo, name, query, color, id, ok]() -> QFuture<void> {
        if (!id)
            return repo.createFilter(color, name, query).then([ok](const QString&) { *ok = true; });
        FilterEdit edit;
        edit.name = name;
        edit.query = query;
        edit.color = color;
        return repo.updateFilter(*id, edit).then([ok] { *ok = true; });
    });
    (void)running.then(this, [self, ok] {
        // The user may have left while the write was running, and pop() could then take away some
        // other page.
        if (!self || !isShown(self))
            return;
        if (*ok) {
            if (NavStack* stack = NavStack::nearest(self))
                stack->pop();
            return;
        }
        // Only a failed write gets here: the page stays open with its text, and Save can be tried
        // again.
        self->m_saving = false;
        self->refresh();
    });
}

} // namespace kelvarin

#include "filter_editor.moc"
