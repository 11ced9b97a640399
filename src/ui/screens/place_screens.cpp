// The completed, trash, archived-projects and project-notes screens.
#include "ui/screens/place_screens.h"
#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/live.h"
#include "ui/screens/place_parts.h"
#include "ui/screens/screen.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvarin {

namespace {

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

// One row: an icon, a title with an optional subtitle, then the trailing controls.
QWidget* itemRow(QWidget* parent, QWidget* icon, const QString& title, const QString& subtitle,
                 const QList<QWidget*>& trailing) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(16, 6, 8, 6);
    h->setSpacing(16);
    h->addWidget(place::iconSlot(icon, row), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* t = place::plainLabel(title, row);
    setTextStyle(t, TextStyle::bodyLarge);
    t->setWordWrap(true);
    texts->addWidget(t);
    if (!subtitle.isEmpty()) {
        QLabel* s = place::plainLabel(subtitle, row);
        setTextStyle(s, TextStyle::bodyMedium);
        QPalette pal = s->palette();
        pal.setColor(QPalette::WindowText, currentScheme().onSurfaceVariant);
        s->setPalette(pal);
        texts->addWidget(s);
    }
    h->addLayout(texts, 1);
    for (QWidget* w : trailing) {
        w->setParent(row);
        h->addWidget(w, 0, Qt::AlignVCenter);
    }
    row->setAccessibleName(title);
    return row;
}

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
    void set(QWidget* content) {
        if (m_content) {
            m_layout->removeWidget(m_content);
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
        m_live = new Live<TaskList>(
            this, [repo] { return repo->watchCompleted(); }, [this](const auto&) { rebuild(); });
        followCatalog(this, [this] { rebuild(); });
        rebuild();
    }

private:
    void rebuild() {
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
        , m_body(new Swapper(bodyParent())) {
        setObjectName(QStringLiteral("trashScreen"));
        setBody(m_body);
        Repo* repo = &AppScope::repoOf(this);
        m_tasks = new Live<TaskList>(
            this, [repo] { return repo->watchTrashedTasks(); }, [this](const auto&) { rebuild(); });
        m_projects = new Live<QList<Project>>(
            this, [repo] { return repo->watchTrashedProjects(); }, [this](const auto&) { rebuild(); });
        rebuild();
    }

private:
    void rebuild() {
        const TrashContent content = trashContent(m_projects->value().value_or(QList<Project>()),
                                                  m_tasks->value().value_or(TaskList()));
        if (content.empty()) {
            m_body->set(new EntryList({}, false, {}, QStringLiteral("Trash is empty"),
                                      QStringLiteral("Deleted items stay here for 30 days."), m_body));
            return;
        }
        RowList list = scrollingRows(m_body);
        QWidget* host = list.rows->parentWidget();
        QLabel* note = place::plainLabel(
            QStringLiteral("Items are removed for good 30 days after they were deleted."), host);
        note->setWordWrap(true);
        note->setContentsMargins(16, 8, 16, 8);
        setTextStyle(note, TextStyle::bodyMedium);
        list.rows->addWidget(note);
        Repo* repo = &AppScope::repoOf(this);
        QPointer<TrashScreen> self = this;
        for (const Project& p : content.projects) {
            QPushButton* restore = textButton(QStringLiteral("Restore"), host);
            const QString id = p.id;
            QObject::connect(restore, &QPushButton::clicked, this, [self, repo, id] {
                if (self)
                    quiet(self, [repo, id] { return repo->restoreProject(id); });
            });
            auto* icon = new IconView(Icon::folderFilled, 24, nullptr, QColor::fromRgba(quint32(p.color)));
            // Keeps "Restore" in line with the task rows' buttons.
            auto* gap = new QWidget(host);
            gap->setFixedSize(40, 40);
            list.rows->addWidget(itemRow(host, icon, p.name, QStringLiteral("Project"), {restore, gap}));
        }
        for (const Task& t : content.tasks) {
            QPushButton* restore = textButton(QStringLiteral("Restore"), host);
            const QString id = t.id;
            QObject::connect(restore, &QPushButton::clicked, this, [self, repo, id] {
                if (self)
                    quiet(self, [repo, id] { return repo->restoreTasks({id}); });
            });
            QToolButton* forever = new IconButton(Icon::trash, QStringLiteral("Delete forever"), host, 20);
            QObject::connect(forever, &QToolButton::clicked, this, [self, repo, id] {
                if (!self)
                    return;
                confirm(self, QStringLiteral("Delete forever?"), QStringLiteral("This cannot be undone."),
                        QStringLiteral("Delete forever"))
                    .then(self.data(), [self, repo, id](bool yes) {
                        if (yes && self)
                            quiet(self, [repo, id] { return repo->deleteTaskForever(id); });
                    });
            });
            const QString deleted =
                t.deletedAt ? QStringLiteral("Deleted ") + formatDate(t.deletedAt->toLocalTime().date())
                            : QString();
            auto* icon = new IconView(Icon::box, 24);
            list.rows->addWidget(itemRow(host, icon, t.title, deleted, {restore, forever}));
        }
        list.rows->addStretch(1);
        m_body->set(list.area);
    }

    Swapper* m_body;
    Live<TaskList>* m_tasks = nullptr;
    Live<QList<Project>>* m_projects = nullptr;
};

// ---- Archived projects

class ArchivedProjectsScreen : public Screen {

    Q_OBJECT
public:
    explicit ArchivedProjectsScreen(QWidget* parent)
        : Screen(parent, fixedPage(QStringLiteral("Archived projects")))
        , m_body(new Swapper(bodyParent())) {
        setObjectName(QStringLiteral("archivedProjectsScreen"));
        setBody(m_body);
        Repo* repo = &AppScope::repoOf(this);
        m_live = new Live<QList<Project>>(
            this, [repo] { return repo->watchProjects(true); }, [this](const auto&) { rebuild(); });
        rebuild();
    }

private:
    void rebuild() {
        QList<Project> archived;
        for (const Project& p : m_live->value().value_or(QList<Project>())) {
            if (p.isArchived)
                archived.append(p);
        }
        if (archived.isEmpty()) {
            m_body->set(place::centredText(QStringLiteral("No archived projects."), m_body));
            return;
        }
        RowList list = scrollingRows(m_body);
        QWidget* host = list.rows->parentWidget();
        Repo* repo = &AppScope::repoOf(this);
        QPointer<ArchivedProjectsScreen> self = this;
        for (const Project& p : archived) {
            QPushButton* unarchive = textButton(QStringLiteral("Unarchive"), host);
            const QString id = p.id;
            QObject::connect(unarchive, &QPushButton::clicked, this, [self, repo, id] {
                if (!self)
                    return;
                quiet(self, [repo, id] {
                    ProjectEdit edit;
                    edit.isArchived = false;
                    return repo->updateProject(id, edit);
                });
            });
            auto* icon = new IconView(Icon::disc, 14, nullptr, QColor::fromRgba(quint32(p.color)));
            list.rows->addWidget(itemRow(host, icon, p.name, QString(), {unarchive}));
        }
        list.rows->addStretch(1);
        m_body->set(list.area);
    }

    Swapper* m_body;
    Live<QList<Project>>* m_live = nullptr;
};

// ---- Project notes

class ProjectNotesScreen : public Screen {

    Q_OBJECT
public:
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
        m_live = new Live<QList<ProjectComment>>(
            this, [repo, id = m_projectId] { return repo->watchProjectComments(id); },
            [this](const auto&) { rebuildNotes(); }, m_projectId);
        followCatalog(this, [this] { rebuildFrame(); });
        rebuildFrame();
        rebuildNotes();
    }

    [[nodiscard]] QLineEdit* field() const { return m_field; }

private:
    void rebuildFrame() {
        const std::optional<Project> project = AppScope::of(this).project(m_projectId);
        ScreenFields f =
            fixedPage(project ? project->name + QStringLiteral(" notes") : QStringLiteral("Project notes"));
        setFields(f);
    }

    // The field is cleared only once the note is stored, so a refusal keeps what was typed.
    void add() {
        const QString text = m_field->text();
        if (text.trimmed().isEmpty())
            return;
        Repo* repo = &AppScope::repoOf(this);
        QPointer<QLineEdit> field = m_field;
        const QString id = m_projectId;
        guarded(this, [repo, id, text, field]() -> QFuture<void> {
            QFuture<QString> write = repo->addProjectComment(id, text);
            if (!field)
                return write.then([](const QString&) {});
            return write.then(field.data(), [field, text](const QString&) {
                if (field && field->text() == text)
                    field->clear();
            });
        });
    }

    void edit(const ProjectComment& note) {
        QPointer<ProjectNotesScreen> self = this;
        Repo* repo = &AppScope::repoOf(this);
        const QString id = note.id;
        promptText(this, QStringLiteral("Edit note"), QStringLiteral("Save"), QString(), note.body)
            .then(this, [self, repo, id](const std::optional<QString>& answer) {
                if (!self || !answer || answer->trimmed().isEmpty())
                    return;
                const QString body = *answer;
                guarded(self, [repo, id, body] { return repo->editProjectComment(id, body); });
            });
    }

    void remove(const QString& id) {
        Repo* repo = &AppScope::repoOf(this);
        guarded(this, [repo, id] { return repo->deleteProjectComment(id); });
    }

    void rebuildNotes() {
        const QList<ProjectComment> notes = m_live->value().value_or(QList<ProjectComment>());
        if (notes.isEmpty()) {
            m_notes->set(new EntryList(
                {}, false, {}, QStringLiteral("No notes yet"),
                QStringLiteral("Notes about the whole project go here, apart from task comments."), m_notes));
            return;
        }
        RowList list = scrollingRows(m_notes);
        QWidget* host = list.rows->parentWidget();
        list.rows->setSpacing(8);
        list.rows->setContentsMargins(12, 8, 12, 8);
        QPointer<ProjectNotesScreen> self = this;
        for (const ProjectComment& note : notes) {
            auto* card = new QFrame(host);
            card->setObjectName(QStringLiteral("noteCard"));
            card->setFrameShape(QFrame::NoFrame);
            card->setAutoFillBackground(true);
            card->setStyleSheet(QStringLiteral("QFrame#noteCard { background: %1; border-radius: 12px; }")
                                    .arg(currentScheme().surfaceContainerHigh.name()));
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
        list.rows->addStretch(1);
        m_notes->set(list.area);
    }

    QString m_projectId;
    Swapper* m_notes = nullptr;
    QLineEdit* m_field = nullptr;
    Live<QList<ProjectComment>>* m_live = nullptr;
};

} // namespace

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
