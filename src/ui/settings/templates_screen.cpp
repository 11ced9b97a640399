/*
 * Reads the saved templates from the repository and keeps one row per template id in step with
 * them. Reads go through reload(), whose answer render() lays over the existing rows, keeping the
 * list in m_shown. A tap or the bin looks its id up in that list and starts a coroutine, useFlow
 * or removeFlow, which asks the user, calls the repository and then opens the new project or reads
 * the list again. The page may go away during a wait, so both flows test it again after each one
 * before they touch it.
 */
#include "ui/settings/templates_screen.h"

#include "core/csv_io.h"
#include "core/errors.h"
#include "core/format_exception.h"
#include "platform/coro_future.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/nav_stack.h"
#include "ui/settings/settings_rows.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace kelvarin {

namespace {

const QString kEmpty =
    QStringLiteral("No templates yet. Open a project, choose the menu, then \"Save as template\".");

QString quoted(const QString& name) {
    return u'"' + name + u'"';
}

// g++ 12: every awaited future is a named local, never a temporary inside the co_await.
QCoro::Task<void> useFlow(QPointer<TemplatesScreen> page, QString templateId, QString name) {
    QFuture<std::optional<QString>> asked =
        promptText(page, QStringLiteral("New project from ") + quoted(name), QStringLiteral("Create"),
                   QStringLiteral("Project name"), name);
    const std::optional<QString> typed = co_await asked;
    // No value, or only blanks, ends the flow with nothing made. Trimming serves this test alone:
    // the name is passed on as typed.
    if (!typed || typed->trimmed().isEmpty() || !isShown(page))
        co_return;
    Repo& repo = AppScope::repoOf(page);
    // guarded() gives back a future without a value, so the new id travels through this shared
    // optional. The continuation owns a share of it, and it stays empty when no id arrived, which
    // ends the flow below.
    auto created = std::make_shared<std::optional<QString>>();
    const QString projectName = *typed;
    QFuture<void> done = guarded(page, [&repo, templateId, projectName, created] {
        return repo.useTemplate(templateId, projectName).then([created](const QString& id) {
            *created = id;
        });
    });
    co_await done;
    if (!*created || !isShown(page))
        co_return;
    NavStack* stack = NavStack::nearest(page);
    // The builder holds copies of the destinations and the id, so it can still run after this
    // coroutine has ended. The false tells the project page that it is not the Inbox tab.
    const Destinations::Page project = [d = Destinations::of(page), id = **created](QWidget* parent) {
        return d.project ? d.project(parent, id, false) : nullptr;
    };
    if (stack)
        stack->push(project);
}

QCoro::Task<void> removeFlow(QPointer<TemplatesScreen> page, QString templateId, QString name,
                             std::function<void()> reload) {
    QFuture<bool> asked = confirm(page, QStringLiteral("Delete template ") + quoted(name) + u'?',
                                  QStringLiteral("Projects already made from it are not affected."));
    const bool yes = co_await asked;
    if (!yes || !isShown(page))
        co_return;
    Repo& repo = AppScope::repoOf(page);
    QFuture<void> done = guarded(page, [&repo, templateId] { return repo.deleteTemplate(templateId); });
    co_await done;
    if (isShown(page))
        reload();
}

} // namespace

TemplatesScreen::TemplatesScreen(QWidget* parent)
    : ServicePage(parent, QStringLiteral("Templates")) {
    setObjectName(QStringLiteral("templatesScreen"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    m_area = page_ui::scrollingColumn(body, &m_column);
    QScrollArea* area = m_area;
    m_column->setContentsMargins(8, 8, 8, 24);
    m_column->setSpacing(0);
    // The stretch takes up the free height and so holds the rows at the top; render() inserts
    // before it.
    m_column->addStretch(1);
    layout->addWidget(area, 1);
    m_empty = page_ui::text(body, kEmpty, TextStyle::bodyLarge, Tone::muted);
    m_empty->setObjectName(QStringLiteral("templatesEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(32, 32, 32, 32);
    m_empty->hide();
    layout->addWidget(m_empty, 1);
    setBody(body);
    // The list and the empty text both start hidden, so that the page does not claim to have no
    // templates before the first read has answered; render() then shows one of the two.
    area->hide();
    followCatalog(this, [this] { reload(); });
    reload();
}

SettingsRow* TemplatesScreen::rowOf(const QString& templateId) const {
    return m_rows.value(templateId);
}

void TemplatesScreen::reload() {
    // With reads 1 and 2 under way m_generation is 2, so the answer to 1 is dropped whether it
    // comes before or after that of 2. The context object ties the continuations to the page: they
    // do not run once it is destroyed. A failed read leaves the rows as they are.
    const int generation = ++m_generation;
    QFuture<QList<ProjectTemplate>> read = AppScope::repoOf(this).templates();
    read.then(this,
              [this, generation](const QList<ProjectTemplate>& list) {
                  // An older read answering late must not undo a newer one.
                  if (generation == m_generation)
                      render(list);
              })
        .onFailed(this,
                  [](const std::exception& e) { qWarning("templates could not be read: %s", e.what()); });
}

// Results are kept by the text itself, so two templates with the same CSV cost one parse, and an
// edited text is a new key. An unreadable text is kept too, as an empty optional, and is not
// parsed again at the next render. Only FormatException counts as unreadable; another exception
// passes through to the caller.
std::optional<int> TemplatesScreen::taskCount(const QString& csv) {
    if (const auto known = m_counts.constFind(csv); known != m_counts.constEnd())
        return *known;
    ++m_countReads;
    std::optional<int> count;
    try {
        count = parseTodoistCsv(csv).taskCount();
    } catch (const FormatException&) {
        count.reset();
    }
    m_counts.insert(csv, count);
    return count;
}

void TemplatesScreen::render(const QList<ProjectTemplate>& templates) {
    m_shown = templates;
    QWidget* column = m_column->parentWidget();
    m_area->setVisible(!templates.isEmpty());
    m_empty->setVisible(templates.isEmpty());

    QSet<QString> ids;
    QSet<QString> texts;
    for (int i = 0; i < templates.size(); ++i) {
        const ProjectTemplate& t = templates[i];
        ids.insert(t.id);
        texts.insert(t.csv);
        const std::optional<int> count = taskCount(t.csv);
        const QString subtitle = count ? QString::number(*count) + QStringLiteral(" tasks")
                                       : QStringLiteral("Its tasks cannot be read");
        SettingsRow* row = m_rows.value(t.id);
        if (!row) {
            row = new SettingsRow(column, RowIcon::copies, t.name, subtitle);
            row->setObjectName(QStringLiteral("templateRow"));
            QToolButton* bin = page_ui::iconButton(row, PageIcon::trash, QStringLiteral("Delete template"));
            row->setTrailing(bin);
            // The callbacks keep the id rather than the template, because t refers into a list
            // that the next render replaces. The name is looked up at the tap and so is the
            // current one.
            const QString id = t.id;
            row->setOnTap([this, id] { use(id); });
            connect(bin, &QToolButton::clicked, this, [this, id] { remove(id); });
            m_rows.insert(t.id, row);
        } else {
            row->setTitle(t.name);
            row->setSubtitle(subtitle);
        }
        // Stored order; the stretch stays last.
        if (m_column->indexOf(row) != i) {
            // A new row has index -1 and is inserted. For a move, take rows A, B, C and the stored
            // order C, A, B: C goes from 2 to 0, which puts A at 1 and B at 2, so neither of them
            // is touched.
            m_column->removeWidget(row);
            m_column->insertWidget(i, row);
        }
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (ids.contains(it.key())) {
            ++it;
            continue;
        }
        // Hiding makes the row vanish at once, while deleteLater() keeps the object alive until
        // control is back in the event loop. erase() gives the next entry, so the iterator is not
        // advanced here.
        m_column->removeWidget(*it);
        (*it)->hide();
        (*it)->deleteLater();
        it = m_rows.erase(it);
    }
    // Counts of texts no template holds any more would only pile up.
    for (auto it = m_counts.begin(); it != m_counts.end();)
        it = texts.contains(it.key()) ? std::next(it) : m_counts.erase(it);
}

// Does nothing before the first read has answered or when the id is no longer listed. The flow
// takes id and name by value, since a render may replace m_shown while the dialog is open.
void TemplatesScreen::use(const QString& templateId) {
    if (!m_shown)
        return;
    for (const ProjectTemplate& t : *m_shown) {
        if (t.id == templateId) {
            (void)toFuture(useFlow(this, t.id, t.name));
            return;
        }
    }
}

void TemplatesScreen::remove(const QString& templateId) {
    if (!m_shown)
        return;
    for (const ProjectTemplate& t : *m_shown) {
        if (t.id == templateId) {
            // The callback lives on in the coroutine after this call returns, so it holds the page
            // weakly.
            QPointer<TemplatesScreen> self = this;
            (void)toFuture(removeFlow(this, t.id, t.name, [self] {
                if (self)
                    self->reload();
            }));
            return;
        }
    }
}

} // namespace kelvarin
