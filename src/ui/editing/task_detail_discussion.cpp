/*
 * Builds the sub-tasks and comments sections of the task page, each a list that follows the
 * database above a line for adding to it. Data flows one way: a live query or a catalogue change
 * asks the section's rebuilder for a new render, and the render reads the current values of the
 * live queries. User actions only start a write in the repository and leave the lists alone; the
 * result comes back through the live queries. The sub-task list is built anew on each render,
 * while comment cards are kept as long as a key of everything they show stays the same. Menus,
 * prompts and the emoji sheet answer later, so their handlers hold the widget weakly and check it
 * before acting.
 */
#include "data/repository/repo.h"
#include "platform/attachment_store.h"
#include "ui/editing/attachments_ui.h"
#include "ui/kit/theme_follow.h"
#include "ui/editing/task_detail_parts.h"
#include "ui/editing/voice_note.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/live.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/rebuilder.h"
#include "ui/kit/widgets.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"
#include "ui/views/task_tile.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace kelvarin::detail_page {

namespace {

QLabel* boldHeader(const QString& text, QWidget* parent) {
    auto* label = plainText(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QToolButton* toolButton(Icon icon, const QString& tip, QWidget* parent) {
    auto* b = new IconButton(icon, tip, parent, 20);
    b->setMinimumSize(36, 36);
    b->setFixedSize(36, 36);
    return b;
}

// Text from other people as a tooltip: escaped inside a tag, so it shows as typed.
QString plainToolTip(const QString& text) {
    return QStringLiteral("<span>") + text.toHtmlEscaped() + QStringLiteral("</span>");
}

// Empties the layout and its widgets. The widgets are hidden at once because `deleteLater` leaves
// them in place until the event loop runs, where they would show beside the new content. The
// layout items belong to the caller after `takeAt`, so they are deleted here.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

// A column filled while hidden, then shown once by the caller: rows added one by one to a
// shown list would lay the whole list out again for each of them.
QWidget* hiddenColumn(QWidget* parent, int spacing) {
    auto* content = new QWidget(parent);
    content->hide();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return content;
}

// A sub-task as the lists show it: details, no project, no dragging.
QWidget* subtaskTile(QWidget* parent, const Task& task) {
    TreeRow row;
    row.task = task;
    TileFlags flags;
    flags.showDetails = true;
    auto* tile = new TaskTile(row, flags, parent);
    tile->setObjectName(QStringLiteral("subtask"));
    return tile;
}

// The sub-task list with its done count, and the field that adds to it. New data and catalogue
// changes both end in `render`, which replaces the whole list.
class SubtasksSection : public QWidget {

    Q_OBJECT
public:
    SubtasksSection(QWidget* parent, const QString& taskId)
        : QWidget(parent)
        , m_taskId(taskId) {
        setObjectName(QStringLiteral("subtasks"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 4);
        // The list has a widget of its own, apart from the input line, so a render can clear it
        // without losing what is being typed or the focus.
        m_list = new QWidget(this);
        m_listLayout = new QVBoxLayout(m_list);
        m_listLayout->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_list);

        auto* input = new QWidget(this);
        auto* line = new QHBoxLayout(input);
        line->setContentsMargins(0, 0, 0, 0);
        auto* plus = new IconView(Icon::plus, 20, input);
        m_field = new QLineEdit(input);
        m_field->setObjectName(QStringLiteral("newSubtask"));
        m_field->setPlaceholderText(QStringLiteral("Add sub-task"));
        m_field->setAccessibleName(QStringLiteral("Add sub-task"));
        m_field->setFrame(false);
        m_field->setStyleSheet(
            QStringLiteral("QLineEdit { border: none; background: transparent; padding: 7px 8px; }"));
        line->addWidget(plus);
        line->addWidget(m_field, 1);
        column->addWidget(input);
        connect(m_field, &QLineEdit::returnPressed, this, &SubtasksSection::submit);

        // Comes before the live query, whose callback uses `m_rebuilder`.
        m_rebuilder = followCatalog(this, [this] { render(); });
        Repo* repo = &AppScope::repoOf(parent);
        // The callback ignores the delivered value and only asks for a rebuild; `render` reads the
        // value from `m_live`.
        m_live = new Live<TaskList>(
            this, [repo, taskId] { return repo->watchChildren(taskId); },
            [this](const std::optional<TaskList>&) { m_rebuilder->request(); }, taskId);
        // Shows the header right away, before the first rows arrive.
        render();
    }

private:
    // Replaces the list with one built from the latest rows. Before the live query exists or has
    // delivered, the list counts as empty and the header carries no numbers.
    void render() {
        clearLayout(m_listLayout);
        const TaskList tasks = m_live ? m_live->value().value_or(TaskList()) : TaskList();
        int done = 0;
        for (const Task& t : tasks)
            done += t.completedAt ? 1 : 0;
        QString header = QStringLiteral("Sub-tasks");
        // Three sub-tasks with one completed read "Sub-tasks  1/3".
        if (!tasks.isEmpty())
            header += QStringLiteral("  %1/%2").arg(done).arg(tasks.size());
        QWidget* content = hiddenColumn(m_list, 0);
        auto* label = boldHeader(header, content);
        label->setObjectName(QStringLiteral("subtasksHeader"));
        content->layout()->addWidget(label);
        for (const Task& t : tasks)
            content->layout()->addWidget(subtaskTile(content, t));
        m_listLayout->addWidget(content);
        content->show();
    }

    // Runs on Enter. Trimming serves only the blank check; the text goes to the repository as
    // typed. The field is cleared before the write is started, so a second Enter finds it blank
    // and adds nothing twice.
    void submit() {
        const QString text = m_field->text();
        if (text.trimmed().isEmpty())
            return;
        m_field->clear();
        Repo* repo = &AppScope::repoOf(this);
        NewTask args;
        args.parentId = m_taskId;
        // The new id is dropped by the empty continuation, as the new row reaches the list through
        // the live query.
        guarded(this, [repo, text, args] { return repo->addTask(text, args).then([](const QString&) {}); });
    }

    QString m_taskId;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLineEdit* m_field = nullptr;
    Rebuilder* m_rebuilder = nullptr;
    Live<TaskList>* m_live = nullptr;
};

const QList<QString>& emojiChoices() {
    return offeredReactions();
}

// The colour emoji font first: the text font has a plain glyph for some of the offered emoji
// (the heart), which would win over the emoji presentation its selector asks for.
QFont emojiFont(const QFont& base, int pointSize) {
    // A size of 0 or less keeps the size of `base`. Its family stays as the fallback for
    // characters the emoji font lacks.
    QFont f = base;
    f.setFamilies({QStringLiteral("Noto Color Emoji"), base.family()});
    if (pointSize > 0)
        f.setPointSize(pointSize);
    return f;
}

// An emoji as a picture, drawn in the colour emoji font.
QIcon emojiIcon(const QString& emoji, const QFont& base, int size) {
    // The pixmap has real pixels for the screen's scale but is drawn in logical units: size 18 at
    // a ratio of 2 gives 36 by 36 pixels, still painted as 18 by 18.
    const qreal ratio = qGuiApp ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    QPixmap pixmap(int(size * ratio), int(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont f = emojiFont(base, 0);
    // Four fifths of the box leaves a margin so that the glyph is not clipped: for size 18 this is
    // 14 pixels.
    f.setPixelSize(int(size * 0.8));
    p.setFont(f);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, emoji);
    // The painter must let go of the pixmap before the icon takes it.
    p.end();
    return QIcon(pixmap);
}

// The "React" sheet: the offered emoji; answers the tapped one, none when dismissed.
QFuture<std::optional<QString>> pickEmoji(QWidget* context) {
    using R = std::optional<QString>;
    // One answer object is shared by all the handlers below and lives as long as one of them holds
    // it.
    auto once = makeAnswer<R>();
    auto give = [once](R value) { once->give(std::move(value)); };
    OverlayHost* host = OverlayHost::of(context);
    // Without an overlay host the future is answered with none at once, so the caller is not left
    // waiting.
    if (!host) {
        give(R());
        return once->future();
    }
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("reactSheet"));
    auto* flow = new FlowLayout(sheet, 12);
    sheet->setContentsMargins(24, 24, 24, 24);
    QList<QPushButton*> buttons;
    for (const QString& emoji : emojiChoices()) {
        auto* b = new QPushButton(emoji, sheet);
        b->setProperty("kind", QStringLiteral("text"));
        b->setAccessibleName(emoji);
        b->setFont(emojiFont(b->font(), 28));
        flow->addWidget(b);
        buttons.append(b);
    }
    Overlay* overlay = host->open(Overlay::Kind::Sheet, sheet);
    // Connected only now because the handlers need the overlay, which does not exist while the
    // buttons are made. A click gives its emoji before it finishes the overlay, so it comes ahead
    // of the empty answer from `closed`.
    for (QPushButton* b : buttons) {
        QObject::connect(b, &QPushButton::clicked, overlay, [overlay, give, emoji = b->text()] {
            give(R(emoji));
            overlay->finish();
        });
    }
    // Bound to the application rather than to the calling widget, so a dismissal is answered even
    // when that widget is gone.
    QObject::connect(overlay, &Overlay::closed, qApp, [give] { give(R()); });
    return once->future();
}

// A reaction chip: its text is the emoji, a blank and the count; it draws the emoji as its
// icon and only the count as text, since the colour font has no readable digits and the text
// font has a plain glyph for some of the emoji.
class ReactionChip : public Chip {
public:
    // The base class gets the full text, so `text()` still holds emoji and count; `m_drawn` holds
    // the count alone.
    ReactionChip(const QString& emoji, int count, QWidget* parent)
        : Chip(emoji + QLatin1Char(' ') + QString::number(count), parent, true)
        , m_drawn(QString::number(count)) {
        setIcon(emojiIcon(emoji, font(), 18));
        setIconSize(QSize(18, 18));
    }

    // The base class would measure the full text, emoji included, and leave the chip too wide.
    // This measures what is drawn: the 18 pixel icon, a gap of 4 and the count, so a count 7
    // pixels wide gives a content width of 29 before the style adds its padding.
    [[nodiscard]] QSize sizeHint() const override {
        // Applies the style's font first; otherwise the first measurement could use another one.
        ensurePolished();
        QStyleOptionButton option = drawnOption();
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, m_drawn);
        const QSize content(option.iconSize.width() + 4 + text.width(),
                            std::max(option.iconSize.height(), text.height()));
        option.rect.setSize(content);
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
    }
    // Equal to the size hint, so that a layout does not squeeze the count away.
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        p.drawControl(QStyle::CE_PushButton, drawnOption());
    }

private:
    // Used for both measuring and painting, so the size always matches what is drawn.
    [[nodiscard]] QStyleOptionButton drawnOption() const {
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = m_drawn;
        return option;
    }

    QString m_drawn;
};

// Shared by the chips and the "React" sheet. It only starts the write; the row changes when the
// reactions come back through the live query.
void toggle(QWidget* context, const QString& commentId, const QString& emoji) {
    Repo* repo = &AppScope::repoOf(context);
    guarded(context, [repo, commentId, emoji] { return repo->toggleReaction(commentId, emoji); });
}

// One chip for each emoji in use, checked when the current user is among its users, then the
// "React" button. The row is a snapshot: changed reactions change the card's key, and the whole
// card is built again.
QWidget* reactionsRow(QWidget* parent, Catalog& catalog, const QString& commentId,
                      const QList<Reaction>& reactions) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("reactions"));
    auto* flow = new FlowLayout(box);
    // Weak, because a render can replace the row while the sheet opened from it is still waiting
    // for an answer.
    QPointer<QWidget> ctx(box);
    for (const ReactionGroup& g : reactionGroups(reactions, catalog.myUserId())) {
        auto* chip = new ReactionChip(g.emoji, int(g.count), box);
        chip->setChecked(g.mine);
        QStringList names;
        for (const QString& user : g.userIds)
            names.append(catalog.displayName(user));
        chip->setToolTip(plainToolTip(names.join(QStringLiteral(", "))));
        // The tooltip holds escaped markup; this property keeps the same names as plain text.
        chip->setProperty("names", names.join(QStringLiteral(", ")));
        const QString emoji = g.emoji;
        QObject::connect(chip, &QPushButton::clicked, box, [ctx, commentId, emoji, chip, mine = g.mine] {
            chip->setChecked(mine); // the stored state shows once the write is read back
            toggle(ctx, commentId, emoji);
        });
        flow->addWidget(chip);
    }
    auto* react = new Chip(QStringLiteral("React"), box);
    setThemedIcon(react, [] { return makeIcon(Icon::reaction, currentScheme().outline, 18); });
    QObject::connect(react, &QPushButton::clicked, box, [ctx, commentId] {
        // The sheet can stay open for long, so its answer is used only if the row is still on a
        // listed page.
        pickEmoji(ctx).then(qApp, [ctx, commentId](const std::optional<QString>& emoji) {
            if (emoji && mounted(ctx))
                toggle(ctx, commentId, *emoji);
        });
    });
    flow->addWidget(react);
    return box;
}

// The author (only in a shared project) and the time.
QString metaText(const Catalog& catalog, const Task& task, const Comment& comment) {
    // In a shared project this reads "You · " and the time for the user's own comment, the
    // member's name for another's, and "Someone" for an author missing from the member list.
    // Otherwise only the time is shown.
    QStringList meta;
    if (comment.authorId && catalog.sharedOf(task.projectId)) {
        const QString& author = *comment.authorId;
        if (catalog.myUserId() && author == *catalog.myUserId())
            meta.append(QStringLiteral("You"));
        else
            meta.append(catalog.memberNames().value(author, QStringLiteral("Someone")));
    }
    meta.append(stamp(comment.createdAt));
    return meta.join(QStringLiteral(" · "));
}

// Everything a card shows, so that a card whose text is unchanged is kept as it is.
QString cardKey(const Catalog& catalog, const Task& task, const Comment& comment,
                const QList<Attachment>& own, const std::optional<QList<Reaction>>& reactions,
                const AttachmentStore* store) {
    // Must cover whatever `commentCard` shows: anything left out would stay stale on a kept card.
    // The outline colour is here because the card writes it into a style sheet when it is built.
    QStringList parts{comment.body, metaText(catalog, task, comment), currentScheme().outline.name()};
    // Whether the file exists locally is part of the key, so the card is built again once an
    // attachment's file arrives.
    for (const Attachment& a : own)
        parts << a.id << a.fileName << a.mimeType << QString::number(a.sizeBytes) << a.hash
              << QString::number(store && store->exists(a));
    // The marker word tells an empty reaction list, which shows the "React" button, from none,
    // which shows no row at all.
    if (reactions) {
        parts << QStringLiteral("reactions");
        for (const ReactionGroup& g : reactionGroups(*reactions, catalog.myUserId())) {
            parts << g.emoji << QString::number(g.count) << QString::number(g.mine);
            // Names rather than ids, so that a renamed member refreshes the tooltips.
            for (const QString& user : g.userIds)
                parts << catalog.displayName(user);
        }
    }
    // The unit separator keeps neighbouring parts apart: without it "ab", "c" and "a", "bc" would
    // give the same key.
    return parts.join(QChar(0x1F));
}

// Builds a card from the values passed in; it does not follow the database itself. An edited
// comment gets a new key and with it a new card, so the id and text captured below match what the
// card shows.
QWidget* commentCard(QWidget* parent, Catalog& catalog, const Task& task, const Comment& comment,
                     const QList<Attachment>& own, const std::optional<QList<Reaction>>& reactions) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("comment"));
    card->setProperty("role", QStringLiteral("commentCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 4, 8);
    column->setSpacing(4);

    auto* head = new QWidget(card);
    auto* headLine = new QHBoxLayout(head);
    headLine->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QWidget(head);
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(2);
    auto* body = plainText(comment.body, texts);
    body->setObjectName(QStringLiteral("commentBody"));
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* metaLine = plainText(metaText(catalog, task, comment), texts);
    metaLine->setObjectName(QStringLiteral("commentMeta"));
    metaLine->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(currentScheme().outline.name()));
    textColumn->addWidget(body);
    textColumn->addWidget(metaLine);
    headLine->addWidget(texts, 1);
    QToolButton* menu = toolButton(Icon::more, QStringLiteral("Comment menu"), head);
    headLine->addWidget(menu, 0, Qt::AlignTop);
    column->addWidget(head);

    // The menu and the prompt both answer after this function has returned, and by then the card
    // may have been replaced.
    QPointer<QWidget> ctx(card);
    const QString id = comment.id;
    const QString text = comment.body;
    QObject::connect(menu, &QToolButton::clicked, card, [ctx, menu, id, text] {
        showMenu(menu, {MenuItem{QStringLiteral("edit"), QStringLiteral("Edit")},
                        MenuItem{QStringLiteral("delete"), QStringLiteral("Delete"), true, true}})
            .then(qApp, [ctx, id, text](const std::optional<QString>& choice) {
                // Nothing happens when the menu was dismissed or the card has left the page.
                if (!choice || !mounted(ctx))
                    return;
                // Looked up while the card is known to be mounted, then handed on to the prompt's
                // handler.
                Repo* repo = &AppScope::repoOf(ctx);
                if (*choice == QLatin1String("delete")) {
                    guarded(ctx, [repo, id] { return repo->deleteComment(id); });
                    return;
                }
                promptText(ctx, QStringLiteral("Edit comment"), QStringLiteral("Save"), {}, text)
                    .then(qApp, [ctx, repo, id](const std::optional<QString>& edited) {
                        // A cancelled prompt, a blank text or a card deleted in the meantime
                        // leaves the comment as it was.
                        if (!edited || edited->trimmed().isEmpty() || !ctx)
                            return;
                        const QString body = *edited;
                        guarded(ctx, [repo, id, body] { return repo->editComment(id, body); });
                    });
            });
    });

    column->addWidget(new CommentAttachments(own, card));
    // An empty list still gets a row, with just the "React" button.
    if (reactions)
        column->addWidget(reactionsRow(card, catalog, comment.id, *reactions));
    return card;
}

// The comments of a task and the line for writing one. Four live queries (task, comments,
// attachments, reactions) feed a single `render`, which keeps the cards that would not change.
class CommentsSection : public QWidget {

    Q_OBJECT
public:
    CommentsSection(QWidget* parent, const QString& taskId)
        : QWidget(parent)
        , m_taskId(taskId) {
        setObjectName(QStringLiteral("comments"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 4);
        m_list = new QWidget(this);
        m_listLayout = new QVBoxLayout(m_list);
        m_listLayout->setContentsMargins(0, 0, 0, 0);
        m_listLayout->setSpacing(8);
        m_header = boldHeader(QStringLiteral("Comments"), m_list);
        m_header->setObjectName(QStringLiteral("commentsHeader"));
        m_listLayout->addWidget(m_header);
        // The cards have their own box, so it can be hidden during a large rebuild while the
        // header above stays put.
        m_cardsBox = new QWidget(m_list);
        m_cardsLayout = new QVBoxLayout(m_cardsBox);
        m_cardsLayout->setContentsMargins(0, 0, 0, 0);
        m_cardsLayout->setSpacing(8);
        m_listLayout->addWidget(m_cardsBox);
        column->addWidget(m_list);

        auto* composer = new QWidget(this);
        composer->setObjectName(QStringLiteral("composer"));
        auto* line = new QHBoxLayout(composer);
        line->setContentsMargins(0, 0, 0, 0);
        m_field = new QLineEdit(composer);
        m_field->setObjectName(QStringLiteral("newComment"));
        m_field->setPlaceholderText(QStringLiteral("Write a comment"));
        m_field->setAccessibleName(QStringLiteral("Write a comment"));
        // A comment has no length limit; the field's own default would cut a long paste.
        m_field->setMaxLength(std::numeric_limits<int>::max());
        QToolButton* attach = toolButton(Icon::attachment, QStringLiteral("Attach a file"), composer);
        auto* voice = new VoiceNoteButton(taskId, composer);
        QToolButton* send = toolButton(Icon::send, QStringLiteral("Add comment"), composer);
        line->addWidget(m_field, 1);
        line->addWidget(attach);
        line->addWidget(voice);
        line->addWidget(send);
        column->addWidget(composer);
        connect(m_field, &QLineEdit::returnPressed, this, &CommentsSection::addComment);
        connect(send, &QToolButton::clicked, this, &CommentsSection::addComment);
        connect(attach, &QToolButton::clicked, this, [this] { pickAndAttach(this, m_taskId); });

        m_rebuilder = followCatalog(this, [this] { render(); });
        Repo* repo = &AppScope::repoOf(parent);
        // Generic because the four queries deliver different types. None of the values is used
        // here; each delivery only asks for a rebuild, so `m_rebuilder` has to be set by now.
        auto changed = [this](const auto&) { m_rebuilder->request(); };
        m_task = new Live<std::optional<Task>>(
            this, [repo, taskId] { return repo->watchTask(taskId); }, changed, taskId);
        m_comments = new Live<QList<Comment>>(
            this, [repo, taskId] { return repo->watchComments(taskId); }, changed, taskId);
        m_attachments = new Live<QList<Attachment>>(
            this, [repo, taskId] { return repo->watchTaskAttachments(taskId); }, changed, taskId);
        m_reactions = new Live<QList<Reaction>>(
            this, [repo, taskId] { return repo->watchTaskReactions(taskId); }, changed, taskId);
        // Comes after all four queries are created, since `render` reads `m_attachments` and
        // `m_reactions` without a null check.
        render();
    }

private:
    // Works in three steps: work out the wanted cards and their keys, then lay them out in order
    // while reusing those with an unchanged key, then remove the cards of comments that are gone.
    void render() {
        Catalog& catalog = AppScope::of(this);
        const QList<Comment> comments =
            m_comments ? m_comments->value().value_or(QList<Comment>()) : QList<Comment>();
        QString header = QStringLiteral("Comments");
        if (!comments.isEmpty())
            header += QStringLiteral("  ") + QString::number(comments.size());
        m_header->setText(header);
        // The outer optional is empty until the first delivery, the inner one when there is no
        // such row. Both count as no task.
        const std::optional<Task> task = m_task && m_task->value() ? *m_task->value() : std::nullopt;

        // Grouped by comment id once, so that the loop below does not search the whole list for
        // every comment.
        QHash<QString, QList<Attachment>> attachments;
        for (const Attachment& a : m_attachments->value().value_or(QList<Attachment>()))
            attachments[a.commentId].append(a);
        QHash<QString, QList<Reaction>> reactions;
        for (const Reaction& r : m_reactions->value().value_or(QList<Reaction>()))
            reactions[r.commentId].append(r);

        // One card per comment; a card that would show the same is kept, so that one new
        // comment builds one card and decodes no picture again.
        struct Wanted {
            // Points into `comments`, which outlives this list within the call.
            const Comment* comment;
            QString key;
            QList<Attachment> own;
            std::optional<QList<Reaction>> reactions;
        };
        QList<Wanted> wanted;
        int toBuild = 0;
        // Without a task no card is wanted, so the cards already there are removed further down.
        if (task) {
            for (const Comment& c : comments) {
                Wanted w{&c, {}, attachments.value(c.id), std::nullopt};
                // Without a user id the reactions stay none and the card gets no reactions row.
                if (catalog.myUserId())
                    w.reactions = reactions.value(c.id);
                w.key = cardKey(catalog, *task, c, w.own, w.reactions, catalog.attachments);
                const auto it = m_cards.constFind(c.id);
                // This must match the test that builds cards below, or the count would be off. The
                // widget is null if the card was deleted elsewhere.
                if (it == m_cards.constEnd() || it->key != w.key || !it->widget)
                    ++toBuild;
                wanted.append(std::move(w));
            }
        }
        // Many new cards are laid out once, not once each.
        const bool batch = toBuild > 8;
        // With 8 new cards the box stays visible; from 9 on it is hidden until all are in place.
        if (batch)
            m_cardsBox->hide();
        // Deletes only the layout's items. The cards remain children of `m_cardsBox` and are added
        // again in the new order.
        while (QLayoutItem* item = m_cardsLayout->takeAt(0))
            delete item;
        QHash<QString, Card> kept;
        for (const Wanted& w : wanted) {
            // Taking the card out of `m_cards` leaves only cards of vanished comments there after
            // the loop. For a new comment it returns a card without a widget, which is then built.
            Card card = m_cards.take(w.comment->id);
            if (!card.widget || card.key != w.key) {
                // The outdated card is hidden first, since its deletion waits for the event loop.
                if (card.widget) {
                    card.widget->hide();
                    card.widget->deleteLater();
                }
                card = Card{w.key, commentCard(m_cardsBox, catalog, *task, *w.comment, w.own, w.reactions)};
            }
            m_cardsLayout->addWidget(card.widget);
            kept.insert(w.comment->id, card);
        }
        // What is left here had no match among the wanted comments.
        for (const Card& gone : std::as_const(m_cards)) {
            if (gone.widget) {
                gone.widget->hide();
                gone.widget->deleteLater();
            }
        }
        m_cards = kept;
        if (batch)
            m_cardsBox->show();
    }

    // Runs on Enter and on the send button. As with sub-tasks, only the blank check trims, and the
    // field is cleared before the write so that a second press sends nothing.
    void addComment() {
        const QString text = m_field->text();
        if (text.trimmed().isEmpty())
            return;
        m_field->clear();
        Repo* repo = &AppScope::repoOf(this);
        const QString id = m_taskId;
        guarded(this, [repo, id, text] { return repo->addComment(id, text).then([](const QString&) {}); });
    }

    QString m_taskId;
    struct Card {
        // The result of `cardKey` when the widget was built.
        QString key;
        // Turns null by itself when the widget is deleted, which makes `render` build the card
        // again.
        QPointer<QWidget> widget;
    };
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_header = nullptr;
    QWidget* m_cardsBox = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    // By comment id; holds the cards of the last render.
    QHash<QString, Card> m_cards;
    QLineEdit* m_field = nullptr;
    Rebuilder* m_rebuilder = nullptr;
    Live<std::optional<Task>>* m_task = nullptr;
    Live<QList<Comment>>* m_comments = nullptr;
    Live<QList<Attachment>>* m_attachments = nullptr;
    Live<QList<Reaction>>* m_reactions = nullptr;
};

} // namespace

// Hands the section out as a plain widget owned by `parent`, which also has to lead to the
// `AppScope` the section takes its repository from.
QWidget* buildSubtasks(QWidget* parent, const QString& taskId) {
    return new SubtasksSection(parent, taskId);
}

// The same contract as `buildSubtasks`; the section loads and refreshes itself from here on.
QWidget* buildComments(QWidget* parent, const QString& taskId) {
    return new CommentsSection(parent, taskId);
}

} // namespace kelvarin::detail_page

#include "task_detail_discussion.moc"
