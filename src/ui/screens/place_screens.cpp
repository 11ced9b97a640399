// The completed, trash, archived-projects and project-notes screens.
#include "ui/screens/place_screens.h"
#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "ui/kit/feedback.h"
#include "ui/kit/focus_order.h"
#include "ui/kit/theme_follow.h"
#include "ui/kit/icons.h"
#include "ui/kit/live.h"
#include "ui/screens/place_parts.h"
#include "ui/screens/screen.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvarin {

namespace {

// The frame shared by the pages here: a subpage without the add button.
ScreenFields fixedPage(const QString& title, bool selectable = true) {
    ScreenFields f;
    f.title = title;
    f.showAdd = false;
    f.subpage = true;
    f.selectable = selectable;
    return f;
}

// A vertical list of rows that scrolls, ending with some room below the last row.
struct RowList {
    // The layout belongs to the content widget inside the area, so deleting the area takes the
    // layout and its rows along. Callers reach that content widget through the layout's
    // parentWidget.
    QScrollArea* area;
    QVBoxLayout* rows;
};
RowList scrollingRows(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(area);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 8, 0, 48);
    rows->setSpacing(0);
    area->setWidget(content);
    return {area, rows};
}

// One row: an icon, a title with an optional subtitle, then the trailing controls. The texts
// and the icon's colour can change while the row stands.
class ItemRow : public QWidget {
    Q_OBJECT
public:
    // Takes over the icon and the trailing controls by making them its children. Texts and colour
    // stay empty until setContent is called.
    ItemRow(QWidget* parent, IconView* icon, const QList<QWidget*>& trailing)
        : QWidget(parent)
        , m_icon(icon)
        , m_title(place::plainLabel(QString(), this))
        , m_subtitle(place::plainLabel(QString(), this)) {
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(16, 6, 8, 6);
        h->setSpacing(16);
        // The slot has its default width of 24, so a 14 pixel disc and a 24 pixel folder leave the
        // titles at the same left edge.
        h->addWidget(place::iconSlot(icon, this), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        setTextStyle(m_title, TextStyle::bodyLarge);
        m_title->setWordWrap(true);
        texts->addWidget(m_title);
        setTextStyle(m_subtitle, TextStyle::bodyMedium);
        // The style sheet colours it, so that it follows a change of theme.
        m_subtitle->setProperty("muted", true);
        m_subtitle->hide();
        texts->addWidget(m_subtitle);
        h->addLayout(texts, 1);
        for (QWidget* w : trailing) {
            w->setParent(this);
            h->addWidget(w, 0, Qt::AlignVCenter);
        }
    }
    // May be called on each new result: a label whose text is unchanged is not set again. The
    // accessible name follows the title, and an empty subtitle is hidden so that it takes no
    // height.
    void setContent(const QString& title, const QString& subtitle, const std::optional<QColor>& iconColor) {
        if (m_title->text() != title) {
            m_title->setText(title);
            setAccessibleName(title);
        }
        if (m_subtitle->text() != subtitle)
            m_subtitle->setText(subtitle);
        m_subtitle->setVisible(!subtitle.isEmpty());
        m_icon->setColor(iconColor);
    }

private:
    IconView* m_icon;
    QLabel* m_title;
    QLabel* m_subtitle;
};

// A scrolling column of rows kept by key, under an optional fixed head: `setRows` updates the rows
// whose key stays, makes the new ones where they belong and drops the rest, so that the scroll
// position and the focus survive a new result. When the focused row goes, the row that took its
// place (else the one before) gets the focus at the same control.
class KeyedRows : public QScrollArea {
    Q_OBJECT
public:
    // What a row should show now. The controls built by make stay as long as the key does, so make
    // may capture the id but nothing that can change; changing values belong in the title,
    // subtitle and colour, which are applied on every update.
    struct Row {
        QString key;
        std::function<ItemRow*(QWidget* parent)> make; // called only for a new key
        QString title;
        QString subtitle;
        std::optional<QColor> iconColor;
    };

    explicit KeyedRows(QWidget* parent, QWidget* head = nullptr)
        : QScrollArea(parent)
        , m_content(new QWidget(this))
        , m_rows(new QVBoxLayout(m_content)) {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        m_rows->setContentsMargins(0, 8, 0, 48);
        m_rows->setSpacing(0);
        if (head) {
            head->setParent(m_content);
            m_rows->addWidget(head);
            // The head fills layout position 0, so the row with index i stands at m_head + i.
            m_head = 1;
        }
        // The stretch stays last, as rows are inserted in front of it, and holds a short list at
        // the top.
        m_rows->addStretch(1);
        setWidget(m_content);
    }

    // Works in a fixed order: note where the focus is, choose an heir from the old order, drop the
    // rows that go, then make, move and fill the rest, and give the focus on at the end. Keys must
    // be unique within the list, since two entries with one key would share a single widget.
    void setRows(const QList<Row>& rows) {
        QWidget* focused = QApplication::focusWidget();
        QString focusKey;
        FocusPlace place;
        // Done before anything is removed, because hiding a row takes the focus away from the
        // control inside it. The place records which control of the row had it.
        for (auto it = m_byKey.cbegin(); it != m_byKey.cend(); ++it) {
            if (*it && focused && (*it)->isAncestorOf(focused)) {
                focusKey = it.key();
                place = focusPlaceIn(*it);
            }
        }
        QSet<QString> keys;
        for (const Row& r : rows)
            keys.insert(r.key);
        // The row that takes the place of a focused row that goes: the next one still standing.
        QString heir;
        // Searches the old order, downwards first and then upwards. With a, b, c, d and the focus
        // in b, a new list of a and d makes d the heir, while a list of only a makes it a. If no
        // old row stays, there is no heir and the focus is not set here.
        if (!focusKey.isEmpty() && !keys.contains(focusKey)) {
            const qsizetype at = m_order.indexOf(focusKey);
            for (qsizetype i = at + 1; i < m_order.size() && heir.isEmpty(); ++i)
                if (keys.contains(m_order[i]))
                    heir = m_order[i];
            for (qsizetype i = at - 1; i >= 0 && heir.isEmpty(); --i)
                if (keys.contains(m_order[i]))
                    heir = m_order[i];
        }
        for (auto it = m_byKey.begin(); it != m_byKey.end();) {
            if (keys.contains(it.key())) {
                ++it;
                continue;
            }
            if (*it) {
                // The row leaves the layout and the screen at once but is deleted only when
                // control is back in the event loop, so a handler of one of its own buttons can
                // still finish.
                m_rows->removeWidget(*it);
                (*it)->hide();
                (*it)->deleteLater();
            }
            it = m_byKey.erase(it);
        }
        m_order.clear();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            // Null for an unknown key, and also if the widget was destroyed elsewhere, since the
            // hash holds guarded pointers. Both cases make a new row.
            ItemRow* row = m_byKey.value(r.key);
            const bool made = !row;
            if (made) {
                row = r.make(m_content);
                m_byKey.insert(r.key, row);
            }
            const int at = m_head + int(i);
            // Rows already in place are not touched. After b is dropped from a, b, c, the row c is
            // at position 1 already; if c has to go first, only c moves, and a and b then stand
            // right.
            if (m_rows->indexOf(row) != at) {
                m_rows->removeWidget(row);
                m_rows->insertWidget(at, row);
            }
            row->setContent(r.title, r.subtitle, r.iconColor);
            row->show();
            // Qt puts a new widget at the end of the tab order wherever it stands in the layout,
            // so a new row is handed on once it has its position.
            if (made)
                placeInFocusChain(row);
            m_order.append(r.key);
        }
        // Last, because the heir must be in place and shown before it can take the focus. It is
        // one of the new keys, so the lookup finds it.
        if (!heir.isEmpty())
            restoreFocusPlace(m_byKey.value(heir), place);
    }

    // Null when no row has this key.
    [[nodiscard]] ItemRow* row(const QString& key) const { return m_byKey.value(key); }

private:
    QWidget* m_content;
    QVBoxLayout* m_rows;
    int m_head = 0;
    QHash<QString, QPointer<ItemRow>> m_byKey;
    QStringList m_order;
};

QPushButton* textButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setProperty("kind", QStringLiteral("text"));
    b->setAccessibleName(text);
    return b;
}

// A page body that swaps its content on every rebuild.
class Swapper : public QWidget {
    Q_OBJECT
public:
    explicit Swapper(QWidget* parent)
        : QWidget(parent)
        , m_layout(new QVBoxLayout(this)) {
        m_layout->setContentsMargins(0, 0, 0, 0);
    }
    // Takes ownership of the content; null leaves the body empty. It must be a new widget: passing
    // the present one again would leave it marked for deletion.
    void set(QWidget* content) {
        if (m_content) {
            m_layout->removeWidget(m_content);
            // Hidden at once, so that old and new content are not seen together, and deleted
            // later, so that a handler still running inside it can finish.
            m_content->hide();
            m_content->deleteLater();
        }
        m_content = content;
        if (content) {
            content->setParent(this);
            m_layout->addWidget(content);
            content->show();
        }
    }
    [[nodiscard]] QWidget* content() const { return m_content; }

private:
    QVBoxLayout* m_layout;
    // Guarded, so that content destroyed from outside reads as null and is not removed a second
    // time.
    QPointer<QWidget> m_content;
};

// ---- Completed

class CompletedScreen : public Screen {

    Q_OBJECT
public:
    explicit CompletedScreen(QWidget* parent)
        : Screen(parent, fixedPage(QStringLiteral("Completed")))
        , m_list(new EntryList({}, false, {}, QStringLiteral("Nothing completed yet"),
                               QStringLiteral("Finished tasks are kept here."), bodyParent())) {
        setObjectName(QStringLiteral("completedScreen"));
        setBody(m_list);
        Repo* repo = &AppScope::repoOf(this);
        // The watch has to be stored before the first rebuild, which reads its value through
        // m_live.
        m_live = new Live<TaskList>(
            this, [repo] { return repo->watchCompleted(); }, [this](const auto&) { rebuild(); });
        // The rows show their project, so a change in the catalog needs new entries even when the
        // tasks are the same.
        followCatalog(this, [this] { rebuild(); });
        rebuild();
    }

private:
    void rebuild() {
        // Before the first result the value is missing and an empty list stands in for it. The
        // time is read on every rebuild, so the day headings are worked out from the present day.
        m_list->setEntries(completedEntries(m_live->value().value_or(TaskList()), Clock::now()));
    }

    EntryList* m_list;
    Live<TaskList>* m_live = nullptr;
};

// ---- Trash

class TrashScreen : public Screen {

    Q_OBJECT
public:
    explicit TrashScreen(QWidget* parent)
        : Screen(parent, fixedPage(QStringLiteral("Trash")))
        , m_body(new QStackedWidget(bodyParent())) {
        setObjectName(QStringLiteral("trashScreen"));
        m_empty = new EntryList({}, false, {}, QStringLiteral("Trash is empty"),
                                QStringLiteral("Deleted items stay here for 30 days."), m_body);
        // Made without a parent, as KeyedRows takes it over as its head. It scrolls with the rows
        // and stays when they change.
        QLabel* note = place::plainLabel(
            QStringLiteral("Items are removed for good 30 days after they were deleted."), nullptr);
        note->setWordWrap(true);
        note->setContentsMargins(16, 8, 16, 8);
        setTextStyle(note, TextStyle::bodyMedium);
        m_rows = new KeyedRows(m_body, note);
        m_rows->setObjectName(QStringLiteral("trashRows"));
        m_body->addWidget(m_empty);
        m_body->addWidget(m_rows);
        setBody(m_body);
        Repo* repo = &AppScope::repoOf(this);
        // Two watches feed one list. Each calls the same rebuild, which reads both values, so it
        // does not matter which result comes first; the missing one counts as empty.
        m_tasks = new Live<TaskList>(
            this, [repo] { return repo->watchTrashedTasks(); }, [this](const auto&) { rebuild(); });
        m_projects = new Live<QList<Project>>(
            this, [repo] { return repo->watchTrashedProjects(); }, [this](const auto&) { rebuild(); });
        rebuild();
    }

private:
    // The row is bound to the id alone and looks nothing up later. A press only asks for the
    // restore; the row itself goes when a watched list arrives without that project.
    ItemRow* projectRow(QWidget* parent, const QString& id) {
        QPushButton* restore = textButton(QStringLiteral("Restore"), parent);
        Repo* repo = &AppScope::repoOf(this);
        QPointer<TrashScreen> self = this;
        QObject::connect(restore, &QPushButton::clicked, this, [self, repo, id] {
            if (self)
                quiet(self, [repo, id] { return repo->restoreProject(id); });
        });
        // Keeps "Restore" in line with the task rows' buttons.
        auto* gap = new QWidget(parent);
        gap->setFixedSize(40, 40);
        return new ItemRow(parent, new IconView(Icon::folderFilled, 24), {restore, gap});
    }

    ItemRow* taskRow(QWidget* parent, const QString& id) {
        QPushButton* restore = textButton(QStringLiteral("Restore"), parent);
        Repo* repo = &AppScope::repoOf(this);
        QPointer<TrashScreen> self = this;
        QObject::connect(restore, &QPushButton::clicked, this, [self, repo, id] {
            if (self)
                quiet(self, [repo, id] { return repo->restoreTasks({id}); });
        });
        // Only tasks get this button; project rows have an empty gap of the same place instead.
        QToolButton* forever = new IconButton(Icon::trash, QStringLiteral("Delete forever"), parent, 20);
        QObject::connect(forever, &QToolButton::clicked, this, [self, repo, id] {
            // Checked here and again when the answer comes, since the screen may be closed while
            // the question is open. Nothing is deleted unless the answer is yes.
            if (!self)
                return;
            confirm(self, QStringLiteral("Delete forever?"), QStringLiteral("This cannot be undone."),
                    QStringLiteral("Delete forever"))
                .then(self.data(), [self, repo, id](bool yes) {
                    if (yes && self)
                        quiet(self, [repo, id] { return repo->deleteTaskForever(id); });
                });
        });
        return new ItemRow(parent, new IconView(Icon::box, 24), {restore, forever});
    }

    void rebuild() {
        const TrashContent content = trashContent(m_projects->value().value_or(QList<Project>()),
                                                  m_tasks->value().value_or(TaskList()));
        // The rows are dropped too, not just hidden behind the other page, so none of them is kept
        // by key for the next time the trash fills.
        if (content.empty()) {
            m_rows->setRows({});
            m_body->setCurrentWidget(m_empty);
            return;
        }
        QList<KeyedRows::Row> rows;
        rows.reserve(content.projects.size() + content.tasks.size());
        // Projects come first, then tasks. The prefixes keep the keys apart, as a project and a
        // task with the same id would otherwise claim one widget.
        for (const Project& p : content.projects) {
            const QString id = p.id;
            rows.append({QStringLiteral("p:") + id,
                         [this, id](QWidget* parent) { return projectRow(parent, id); },
                         p.name,
                         QStringLiteral("Project"),
                         QColor::fromRgba(quint32(p.color))});
        }
        for (const Task& t : content.tasks) {
            const QString id = t.id;
            // A task without a deletion time gets an empty subtitle, which setContent hides.
            rows.append({QStringLiteral("t:") + id,
                         [this, id](QWidget* parent) { return taskRow(parent, id); },
                         t.title,
                         t.deletedAt
                             ? QStringLiteral("Deleted ") + formatDate(t.deletedAt->toLocalTime().date())
                             : QString(),
                         std::nullopt});
        }
        m_rows->setRows(rows);
        m_body->setCurrentWidget(m_rows);
    }

    QStackedWidget* m_body;
    EntryList* m_empty = nullptr;
    KeyedRows* m_rows = nullptr;
    Live<TaskList>* m_tasks = nullptr;
    Live<QList<Project>>* m_projects = nullptr;
};

// ---- Archived projects

class ArchivedProjectsScreen : public Screen {

    Q_OBJECT
public:
    explicit ArchivedProjectsScreen(QWidget* parent)
        : Screen(parent, fixedPage(QStringLiteral("Archived projects")))
        , m_body(new QStackedWidget(bodyParent())) {
        setObjectName(QStringLiteral("archivedProjectsScreen"));
        m_empty = place::centredText(QStringLiteral("No archived projects."), m_body);
        m_rows = new KeyedRows(m_body);
        m_rows->setObjectName(QStringLiteral("archivedRows"));
        m_body->addWidget(m_empty);
        m_body->addWidget(m_rows);
        setBody(m_body);
        Repo* repo = &AppScope::repoOf(this);
        m_live = new Live<QList<Project>>(
            this, [repo] { return repo->watchProjects(true); }, [this](const auto&) { rebuild(); });
        rebuild();
    }

private:
    ItemRow* projectRow(QWidget* parent, const QString& id) {
        QPushButton* unarchive = textButton(QStringLiteral("Unarchive"), parent);
        Repo* repo = &AppScope::repoOf(this);
        QPointer<ArchivedProjectsScreen> self = this;
        // As in the trash, the handler does not remove the row; that follows from the next watched
        // list, in which the project is no longer archived.
        QObject::connect(unarchive, &QPushButton::clicked, this, [self, repo, id] {
            if (!self)
                return;
            quiet(self, [repo, id] {
                // Only the archived flag is set in the edit; the other fields are left as a new
                // ProjectEdit has them.
                ProjectEdit edit;
                edit.isArchived = false;
                return repo->updateProject(id, edit);
            });
        });
        return new ItemRow(parent, new IconView(Icon::disc, 14), {unarchive});
    }

    void rebuild() {
        QList<KeyedRows::Row> rows;
        for (const Project& p : m_live->value().value_or(QList<Project>())) {
            // The watched list is filtered here, so a project that is not archived gets no row
            // whatever the watch returns.
            if (!p.isArchived)
                continue;
            const QString id = p.id;
            // The bare id serves as the key, as this list holds projects only.
            rows.append({id, [this, id](QWidget* parent) { return projectRow(parent, id); }, p.name,
                         QString(), QColor::fromRgba(quint32(p.color))});
        }
        m_rows->setRows(rows);
        // Chosen from the rows and not from the watched list, which may hold projects that were
        // skipped above.
        m_body->setCurrentWidget(rows.isEmpty() ? m_empty : static_cast<QWidget*>(m_rows));
    }

    QStackedWidget* m_body;
    QWidget* m_empty = nullptr;
    KeyedRows* m_rows = nullptr;
    Live<QList<Project>>* m_live = nullptr;
};

// ---- Project notes

class ProjectNotesScreen : public Screen {

    Q_OBJECT
public:
    // Starts with empty fields, because the title needs the project's name; rebuildFrame looks
    // that up once the body stands.
    ProjectNotesScreen(QWidget* parent, QString projectId)
        : Screen(parent, ScreenFields{})
        , m_projectId(std::move(projectId)) {
        setObjectName(QStringLiteral("projectNotesScreen"));
        auto* body = new QWidget(bodyParent());
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(0, 0, 0, 0);
        m_notes = new Swapper(body);
        v->addWidget(m_notes, 1);
        auto* bottom = new QHBoxLayout;
        bottom->setContentsMargins(16, 8, 8, 12);
        m_field = new QLineEdit(body);
        m_field->setPlaceholderText(QStringLiteral("Write a note"));
        m_field->setAccessibleName(QStringLiteral("Write a note"));
        bottom->addWidget(m_field, 1);
        QToolButton* send = new IconButton(Icon::send, QStringLiteral("Add note"), body);
        bottom->addWidget(send);
        v->addLayout(bottom);
        setBody(body);
        QObject::connect(m_field, &QLineEdit::returnPressed, this, [this] { add(); });
        QObject::connect(send, &QToolButton::clicked, this, [this] { add(); });

        Repo* repo = &AppScope::repoOf(this);
        // The id is taken from the member, as the parameter has been moved from by now. It is
        // copied into the watch function, which therefore does not depend on the screen's own
        // string.
        m_live = new Live<QList<ProjectComment>>(
            this, [repo, id = m_projectId] { return repo->watchProjectComments(id); },
            [this](const auto&) { rebuildNotes(); }, m_projectId);
        // A catalog change renews the title alone. The notes have their own watch, so the cards
        // and what is typed in the field are left as they are.
        followCatalog(this, [this] { rebuildFrame(); });
        rebuildFrame();
        rebuildNotes();
    }

    [[nodiscard]] QLineEdit* field() const { return m_field; }

private:
    // Finds the project anew each time, so a rename shows up: a project "Garden" gives "Garden
    // notes". An id the catalog does not know falls back to "Project notes".
    void rebuildFrame() {
        const std::optional<Project> project = AppScope::of(this).project(m_projectId);
        ScreenFields f =
            fixedPage(project ? project->name + QStringLiteral(" notes") : QStringLiteral("Project notes"));
        setFields(f);
    }

    // The field is cleared only once the note is stored, so a refusal keeps what was typed.
    void add() {
        const QString text = m_field->text();
        // Trimming serves only this test. What is stored is the text as typed, with its outer
        // spaces.
        if (text.trimmed().isEmpty())
            return;
        Repo* repo = &AppScope::repoOf(this);
        QPointer<QLineEdit> field = m_field;
        const QString id = m_projectId;
        guarded(this, [repo, id, text, field]() -> QFuture<void> {
            // A failed write skips the continuation and passes its error on through the returned
            // future, so the field is not cleared in that case.
            QFuture<QString> write = repo->addProjectComment(id, text);
            if (!field)
                return write.then([](const QString&) {});
            return write.then(field.data(), [field, text](const QString&) {
                // Compares first, as typing can go on while the write runs. If "Buy" was sent and
                // the field now reads "Buy paint", the longer text stays.
                if (field && field->text() == text)
                    field->clear();
            });
        });
    }

    void edit(const ProjectComment& note) {
        QPointer<ProjectNotesScreen> self = this;
        Repo* repo = &AppScope::repoOf(this);
        // Only the id goes into the continuation, because the note is a reference that need not
        // last until the dialog is answered.
        const QString id = note.id;
        promptText(this, QStringLiteral("Edit note"), QStringLiteral("Save"), QString(), note.body)
            .then(this, [self, repo, id](const std::optional<QString>& answer) {
                // A cancelled dialog and a blank answer both leave the note as it was; clearing
                // the text does not delete it.
                if (!self || !answer || answer->trimmed().isEmpty())
                    return;
                const QString body = *answer;
                guarded(self, [repo, id, body] { return repo->editProjectComment(id, body); });
            });
    }

    // Runs straight from the menu choice, without asking first. The card goes when the watch
    // delivers the shorter list.
    void remove(const QString& id) {
        Repo* repo = &AppScope::repoOf(this);
        guarded(this, [repo, id] { return repo->deleteProjectComment(id); });
    }

    // Builds a whole new page for each result and hands it to the Swapper, which disposes of the
    // last one. Unlike KeyedRows it keeps no card from one result to the next.
    void rebuildNotes() {
        const QList<ProjectComment> notes = m_live->value().value_or(QList<ProjectComment>());
        if (notes.isEmpty()) {
            m_notes->set(new EntryList(
                {}, false, {}, QStringLiteral("No notes yet"),
                QStringLiteral("Notes about the whole project go here, apart from task comments."), m_notes));
            return;
        }
        RowList list = scrollingRows(m_notes);
        // The cards must be children of the scrolled content and not of the area, so the content
        // widget is fetched from the layout.
        QWidget* host = list.rows->parentWidget();
        list.rows->setSpacing(8);
        list.rows->setContentsMargins(12, 8, 12, 8);
        QPointer<ProjectNotesScreen> self = this;
        for (const ProjectComment& note : notes) {
            auto* card = new QFrame(host);
            card->setObjectName(QStringLiteral("noteCard"));
            card->setFrameShape(QFrame::NoFrame);
            card->setAutoFillBackground(true);
            // The colour is written into the style text, so the text has to be made again when the
            // theme changes. The selector names the card, which keeps the background and the round
            // corners off the labels inside it.
            followTheme(card, [card] {
                card->setStyleSheet(QStringLiteral("QFrame#noteCard { background: %1; border-radius: 12px; }")
                                        .arg(currentScheme().surfaceContainerHigh.name()));
            });
            card->setAccessibleName(note.body);
            auto* h = new QHBoxLayout(card);
            h->setContentsMargins(16, 10, 4, 10);
            auto* texts = new QVBoxLayout;
            QLabel* body = place::plainLabel(note.body, card);
            body->setWordWrap(true);
            setTextStyle(body, TextStyle::bodyLarge);
            texts->addWidget(body);
            QLabel* date = place::plainLabel(formatDate(note.createdAt.toLocalTime().date()), card);
            setTextStyle(date, TextStyle::bodySmall);
            texts->addWidget(date);
            h->addLayout(texts, 1);
            const QList<MenuItem> items{{QStringLiteral("edit"), QStringLiteral("Edit")},
                                        {QStringLiteral("delete"), QStringLiteral("Delete"), true, true}};
            // The note is captured by value, so an open menu still has its id and text after a new
            // result has replaced the cards.
            h->addWidget(place::menuButton(card, items, [self, note](const QString& key) {
                if (!self)
                    return;
                if (key == QLatin1String("edit"))
                    self->edit(note);
                else if (key == QLatin1String("delete"))
                    self->remove(note.id);
            }));
            list.rows->addWidget(card);
        }
        // Keeps a few cards at the top and does not spread them over the height.
        list.rows->addStretch(1);
        m_notes->set(list.area);
    }

    QString m_projectId;
    Swapper* m_notes = nullptr;
    QLineEdit* m_field = nullptr;
    Live<QList<ProjectComment>>* m_live = nullptr;
};

} // namespace

// The screen classes are private to this file; callers get a plain QWidget, owned by the parent
// they pass.
QWidget* makeCompletedScreen(QWidget* parent) {
    return new CompletedScreen(parent);
}

QWidget* makeTrashScreen(QWidget* parent) {
    return new TrashScreen(parent);
}

QWidget* makeArchivedProjectsScreen(QWidget* parent) {
    return new ArchivedProjectsScreen(parent);
}

QWidget* makeProjectNotesScreen(QWidget* parent, const QString& projectId) {
    return new ProjectNotesScreen(parent, projectId);
}

} // namespace kelvarin

#include "place_screens.moc"
