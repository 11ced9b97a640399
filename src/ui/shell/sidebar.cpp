/*
 * Builds the navigation panel as one scrolled column of rows and replaces that column whole when
 * the lists or the palette change. Each row is named after its route key, which ties together
 * looking it up, marking it as selected and resolving its screen on a click. Catalog deliveries
 * reach `follow()`, which compares the lists with the copies kept by the last `rebuild()` and
 * skips equal ones. Dropped tasks take a separate asynchronous path through the Repo: read the
 * task, change it, then offer an undo that holds the earlier values.
 */
#include "ui/shell/sidebar.h"

#include "core/clock.h"
#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/rebuilder.h"
#include "ui/kit/task_drop_target.h"
#include "ui/kit/widgets.h"
#include "ui/shell/routes.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvarin {

namespace {

constexpr int kRowHeight = 36;
constexpr int kIconSize = 20;

// A scheme may leave the container colour unset; an invalid QColor would give the selected row no
// usable background, so `primary` stands in.
QColor primaryContainer() {
    const ColorScheme& s = currentScheme();
    return s.primaryContainer.isValid() ? s.primaryContainer : s.primary;
}

// One entry row: icon, label, selected and drop-hover backgrounds.
class SidebarEntry : public QAbstractButton {
    Q_OBJECT
public:
    SidebarEntry(QWidget* parent, const QString& key, Icon glyph, const QString& label,
                 std::optional<QColor> color, int indent)
        : QAbstractButton(parent)
        , m_glyph(glyph)
        , m_color(color)
        , m_indent(indent) {
        // `Sidebar::entry()` and `setSelectedKey()` find rows by this exact name, so the "entry:"
        // prefix must stay the same in all three places.
        setObjectName(QStringLiteral("entry:") + key);
        setText(label);
        setAccessibleName(label);
        setToolTip(plainTextToolTip(label));
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(kRowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setProperty("indent", indent);
    }
    void setSelected(bool on) {
        m_selected = on;
        // The painting reads `m_selected`; the property only mirrors it for code that sees the row
        // as a plain QWidget.
        setProperty("selected", on);
        update();
    }
    void setDropHover(bool on) {
        m_dropHover = on;
        update();
    }
    [[nodiscard]] bool selected() const { return m_selected; }

protected:
    QSize sizeHint() const override { return {200, kRowHeight}; }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme& s = currentScheme();
        const QRectF area = QRectF(rect()).adjusted(8, 1, -8, -1);
        QColor bg;
        // The first match wins: a selected row keeps its background while a task hovers over it,
        // and the faint hover tint comes last.
        if (m_selected)
            bg = withAlpha(primaryContainer(), 0.5);
        else if (m_dropHover)
            bg = primaryContainer();
        else if (underMouse() || hasKeyboardFocus(this))
            bg = withAlpha(s.onSurface, 0.06);
        if (bg.isValid()) {
            p.setPen(Qt::NoPen);
            p.setBrush(bg);
            p.drawRoundedRect(area, 18, 18);
        }
        // The ring, also around the selected entry, whose background alone says nothing of the focus.
        if (hasKeyboardFocus(this)) {
            // The ring is inset by 1 px, half of its 2 px pen, so that the stroke stays within the
            // background's area; the radius shrinks by the same 1 px to keep the corners parallel.
            p.setPen(QPen(s.primary, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(area.adjusted(1, 1, -1, -1), 17, 17);
        }
        // The indent moves the icon and the text, not the background. With an indent of 16 the
        // icon starts at 36 and the text at 36 + 20 + 12 = 68; in a row 280 px wide the area ends
        // at 272, which leaves 272 - 68 - 8 = 196 px for the text.
        const int x = 20 + m_indent;
        const QRectF iconBox(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
        paintIcon(p, m_glyph, iconBox, m_color.value_or(s.onSurfaceVariant));
        QFont f = fontFor(TextStyle::labelLarge, font());
        if (m_selected)
            f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(s.onSurface);
        const QRectF textBox(x + kIconSize + 12, 0, area.right() - (x + kIconSize + 12) - 8, height());
        // Measured with `f`, the font that is drawn, because the selected row's heavier weight
        // needs more room. The full label stays available as the tooltip and the accessible name.
        const QString shown = QFontMetrics(f).elidedText(text(), Qt::ElideRight, int(textBox.width()));
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    }

private:
    Icon m_glyph;
    std::optional<QColor> m_color;
    int m_indent;
    bool m_selected = false;
    bool m_dropHover = false;
};

// The scrolled list; it paints the panel's colour, so the viewport needs no background.
class SidebarContent : public QWidget {
    Q_OBJECT
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ColorScheme& s = currentScheme();
        p.fillRect(rect(), s.surfaceContainerLow.isValid() ? s.surfaceContainerLow : s.surface);
    }
};

// A heading's compact add button: a plus of 18 px in the outline colour.
class HeadingAddButton : public QToolButton {
    Q_OBJECT
public:
    explicit HeadingAddButton(QWidget* parent)
        : QToolButton(parent) {
        setAutoRaise(true);
        // 18 + 8 gives a button 26 px square, so the centred plus has 4 px of hover circle on each
        // side.
        setFixedSize(kAddIconSize + 8, kAddIconSize + 8);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme& s = currentScheme();
        if (underMouse() || hasKeyboardFocus(this) || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(s.onSurface, isDown() ? 0.12 : 0.08));
            p.drawEllipse(QRectF(rect()));
        }
        const QRectF icon((width() - kAddIconSize) / 2.0, (height() - kAddIconSize) / 2.0, kAddIconSize,
                          kAddIconSize);
        paintIcon(p, Icon::plus, icon, s.onSurfaceVariant);
    }

private:
    static constexpr int kAddIconSize = 18;
};

// The low 32 bits are read as 0xAARRGGBB: 0xFF336699 becomes an opaque colour with red 0x33, green
// 0x66 and blue 0x99. A value without alpha bits, such as 0x336699, is fully transparent.
QColor argb(qint64 color) {
    return QColor::fromRgba(QRgb(quint32(color)));
}

} // namespace

Sidebar::Sidebar(QWidget* parent, QString selectedKey, Navigate onNavigate)
    : QWidget(parent)
    , m_selectedKey(std::move(selectedKey))
    , m_onNavigate(std::move(onNavigate)) {
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("Sidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus); // the entries take the focus, not the area
    layout->addWidget(m_scroll);
    m_rebuilder = followCatalog(this, [this] { follow(); });
    // The first build runs directly, so the rows exist when the constructor returns. It needs
    // `m_scroll`, which must therefore be created before this.
    rebuild();
}

// A delivery that leaves the lists as they were (the heartbeat, a settings write) keeps the
// entries, and with them the focus and the hover.
void Sidebar::follow() {
    const Catalog& catalog = AppScope::of(this);
    // `m_stale` is tested first because a palette change leaves the lists equal and would
    // otherwise be dropped here. The three lists are the only Catalog data that the rows are
    // compared on: anything else that a row comes to show from the Catalog must be added to this
    // test and to the copies in `rebuild()`.
    if (!m_stale && catalog.projects() == m_builtProjects && catalog.labels() == m_builtLabels &&
        catalog.filters() == m_builtFilters)
        return;
    rebuild();
}

void Sidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ColorScheme& s = currentScheme();
    p.fillRect(rect(), s.surfaceContainerLow.isValid() ? s.surfaceContainerLow : s.surface);
}

// The headings take their colours from the scheme when built: a new theme rebuilds them.
void Sidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change can arrive while the constructor is still running, before `m_rebuilder` is
    // set; the build at the constructor's end then picks up the current scheme.
    if (event->type() == QEvent::PaletteChange && m_rebuilder) {
        m_stale = true;
        m_rebuilder->request();
    }
}

// A favourite project, label or filter has two rows with the same name, one under Favorites and
// one in its own list; this returns just one of them. The pointer is valid only until the next
// rebuild, which deletes the rows.
QWidget* Sidebar::entry(const QString& key) const {
    return m_scroll->widget() ? m_scroll->widget()->findChild<QWidget*>(QStringLiteral("entry:") + key)
                              : nullptr;
}

// Only moves the mark and does not navigate. The key is stored first so that a later `rebuild()`
// marks the same screen again.
void Sidebar::setSelectedKey(const QString& key) {
    m_selectedKey = key;
    if (!m_scroll->widget())
        return;
    // The entry class has no meta-object of its own, so findChildren cannot tell it apart.
    for (auto* b : m_scroll->widget()->findChildren<QAbstractButton*>()) {
        // Every row is visited, so both rows of a favourite are marked, and a key that has no row
        // clears the old mark.
        if (auto* e = dynamic_cast<SidebarEntry*>(b))
            e->setSelected(e->objectName() == QStringLiteral("entry:") + key);
    }
}

// Builds a complete new column and swaps it in at the end. The swap deletes the old rows at once,
// so this must not be called directly from a row's own signal handler.
void Sidebar::rebuild() {
    const Catalog& catalog = AppScope::of(this);
    // These copies are what `follow()` compares with; they are taken from the same Catalog state
    // that the rows below are built from.
    m_builtProjects = catalog.projects();
    m_builtLabels = catalog.labels();
    m_builtFilters = catalog.filters();
    m_stale = false;
    // Has no parent yet: the scroll area takes ownership in `setWidget()` at the end.
    auto* content = new SidebarContent;
    content->setObjectName(QStringLiteral("sidebarContent"));
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 12, 0, 12);
    list->setSpacing(0);

    auto heading = [&](const QString& title, const QString& addTip, std::function<void()> onAdd) {
        auto* row = new QWidget(content);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(24, 16, 16, 4);
        auto* label = new QLabel(title.toUpper(), row);
        label->setTextFormat(Qt::PlainText);
        label->setAccessibleName(title);
        setTextStyle(label, TextStyle::labelSmall);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, currentScheme().outline);
        label->setPalette(pal);
        h->addWidget(label, 1);
        // An empty callback gives a heading without a button, as for Favorites and Labels.
        if (onAdd) {
            auto* add = new HeadingAddButton(row);
            add->setToolTip(addTip);
            add->setAccessibleName(addTip);
            connect(add, &QToolButton::clicked, this, std::move(onAdd));
            h->addWidget(add);
        }
        list->addWidget(row);
    };

    // An entry; `dropProject` or `onDrop` make it a drop target for tasks.
    auto item = [&](const QString& key, Icon glyph, const QString& label, std::optional<QColor> color = {},
                    std::optional<QString> dropProject = {}, std::function<void(const QString&)> onDrop = {},
                    int indent = 0) {
        auto* e = new SidebarEntry(content, key, glyph, label, color, indent);
        e->setSelected(key == m_selectedKey);
        // The route is resolved at the click, not at the build, and a key without a registered
        // screen does nothing. The mark is not moved here; that is left to `setSelectedKey()`.
        connect(e, &QAbstractButton::clicked, this, [this, key] {
            if (auto builder = routeBuilder(Destinations::of(this), key))
                m_onNavigate(key, *builder);
        });
        // A project id takes precedence: it replaces any `onDrop` that was passed along with it.
        if (dropProject) {
            onDrop = [this, project = *dropProject, label](const QString& taskId) {
                moveHere(taskId, project, label);
            };
        }
        if (onDrop) {
            auto* target = new TaskDropTarget(e, std::move(onDrop));
            connect(target, &TaskDropTarget::hoverChanged, e, [e](bool on) { e->setDropHover(on); });
        }
        list->addWidget(e);
    };
    const auto planToday = [this](const QString& taskId) { planForToday(taskId); };

    item(QStringLiteral("inbox"), Icon::inbox, QStringLiteral("Inbox"), {}, QStringLiteral("inbox"));
    item(QStringLiteral("today"), Icon::today, QStringLiteral("Today"), {}, {}, planToday);
    item(QStringLiteral("upcoming"), Icon::upcoming, QStringLiteral("Upcoming"));
    item(QStringLiteral("calendar"), Icon::calendar, QStringLiteral("Calendar"));
    item(QStringLiteral("search"), Icon::search, QStringLiteral("Search"));

    QList<Project> favProjects;
    for (const Project& p : catalog.projects()) {
        // The Inbox already has its fixed row above, so it is not repeated among the favourites.
        if (p.isFavorite && p.id != QLatin1String("inbox"))
            favProjects.append(p);
    }
    QList<Label> favLabels;
    for (const Label& l : catalog.labels()) {
        if (l.isFavorite)
            favLabels.append(l);
    }
    QList<Filter> favFilters;
    for (const Filter& f : catalog.filters()) {
        if (f.isFavorite)
            favFilters.append(f);
    }
    // The heading is left out when there is nothing to list under it, unlike Projects, Filters and
    // Labels, whose headings stay when empty.
    if (!favProjects.isEmpty() || !favLabels.isEmpty() || !favFilters.isEmpty()) {
        heading(QStringLiteral("Favorites"), {}, {});
        // Favourite projects take drops like their rows in the tree; the label and filter rows
        // below pass no drop handler and are click-only.
        for (const Project& p : favProjects)
            item(QStringLiteral("p:") + p.id, Icon::dot, p.name, argb(p.color), p.id);
        for (const Label& l : favLabels)
            item(QStringLiteral("l:") + l.id, Icon::tag, l.name, argb(l.color));
        for (const Filter& f : favFilters)
            item(QStringLiteral("f:") + f.id, Icon::filter, f.name, argb(f.color));
    }

    heading(QStringLiteral("Projects"), QStringLiteral("New project"), [this] {
        QPointer<Sidebar> self(this);
        const Destinations& dest = Destinations::of(this);
        if (!dest.showProjectEditor)
            return;
        dest.showProjectEditor(this, std::nullopt).then(this, [self](const std::optional<QString>& id) {
            // The editor's answer arrives later. Without an id, or when the panel is no longer
            // shown, the current screen stays as it is.
            if (!self || !id || !isShown(self))
                return;
            if (auto builder = routeBuilder(Destinations::of(self), QStringLiteral("p:") + *id))
                self->m_onNavigate(QStringLiteral("p:") + *id, *builder);
        });
    });
    // The empty braces fill the `onDrop` position so that the indent can follow. Each level adds
    // 16 px: a project at depth 2 is indented by 32, which puts its icon at 52.
    for (const auto& [p, depth] : catalog.projectTree())
        item(QStringLiteral("p:") + p.id, Icon::dot, p.name, argb(p.color), p.id, {}, 16 * depth);

    heading(QStringLiteral("Filters"), QStringLiteral("New filter"), [this] {
        const Destinations& dest = Destinations::of(this);
        // The sidebar sits beside the pane, so its nearest stack is the one that holds
        // the shell: the editor covers the whole window.
        NavStack* stack = NavStack::nearest(this);
        // The editor callback is copied into the builder, so the builder does not depend on the
        // `dest` reference.
        if (stack && dest.filterEditor)
            stack->push([editor = dest.filterEditor](QWidget* parent) {
                return editor(parent, std::nullopt, QString());
            });
    });
    for (const Filter& f : catalog.filters())
        item(QStringLiteral("f:") + f.id, Icon::filter, f.name, argb(f.color));

    heading(QStringLiteral("Labels"), {}, {});
    for (const Label& l : catalog.labels())
        item(QStringLiteral("l:") + l.id, Icon::tag, l.name, argb(l.color));

    auto* divider = new QFrame(content);
    divider->setProperty("role", QStringLiteral("divider"));
    divider->setFixedHeight(1);
    list->addSpacing(8);
    list->addWidget(divider);
    list->addSpacing(8);
    item(QStringLiteral("completed"), Icon::completed, QStringLiteral("Completed"));
    item(QStringLiteral("trash"), Icon::trash, QStringLiteral("Trash"));
    item(QStringLiteral("browse"), Icon::browse, QStringLiteral("Browse"));
    item(QStringLiteral("help"), Icon::help, QStringLiteral("Help"));
    item(QStringLiteral("settings"), Icon::settings, QStringLiteral("Settings"));
    // The column is resized to at least the viewport's height; the stretch takes the spare space
    // so that the rows stay together at the top.
    list->addStretch(1);

    m_scroll->setWidget(content); // deletes the previous content
    m_scroll->viewport()->setAutoFillBackground(false);
}

// Reads the task first, since the undo needs its old place, then moves it and shows the message.
// The inner steps return futures themselves, and `unwrap()` flattens them so that `guarded`
// receives one future for the whole chain.
void Sidebar::moveHere(const QString& taskId, const QString& projectId, const QString& label) {
    Repo& repo = AppScope::repoOf(this);
    guarded(this, [this, &repo, taskId, projectId, label]() -> QFuture<void> {
        return repo.getTask(taskId)
            .then(this,
                  [this, &repo, taskId, projectId, label](const std::optional<Task>& task) -> QFuture<void> {
                      // A task that is gone or already in this project is left alone and gives no
                      // undo message; dropping it on its own project therefore keeps its section
                      // and parent. The panel may also have been hidden during the read, and then
                      // nothing is moved.
                      if (!task || task->projectId == projectId || !isShown(this))
                          return QtFuture::makeReadyFuture();
                      // Copied before the move, because the forward move names only the project
                      // while the undo also passes the old section and parent.
                      const Task before = *task;
                      return repo.moveTask(taskId, projectId).then(this, [this, &repo, before, label] {
                          // The move has already happened here; a hidden panel only means that no
                          // undo is offered.
                          if (!isShown(this))
                              return;
                          // The undo captures the Repo by reference and the old task by value, but
                          // not the panel, so it can run after the panel is gone. The Repo must
                          // outlive the message.
                          showUndo(this, QStringLiteral("Moved to ") + label, [&repo, before] {
                              return repo.moveTask(before.id, before.projectId, before.sectionId,
                                                   before.parentId);
                          });
                      });
                  })
            .unwrap();
    });
}

// Follows the same read, change and undo steps as `moveHere()`, with the due date in place of the
// project.
void Sidebar::planForToday(const QString& taskId) {
    Repo& repo = AppScope::repoOf(this);
    guarded(this, [this, &repo, taskId]() -> QFuture<void> {
        return repo.getTask(taskId)
            .then(
                this,
                [this, &repo, taskId](const std::optional<Task>& task) -> QFuture<void> {
                    // Taken after the read rather than at the drop, so a drop just before midnight
                    // uses the date on which the read finishes.
                    const QString today = formatDate(dateOnly(Clock::now()));
                    // Both dates are compared as text, so `formatDate` must give the form in which
                    // tasks store them. An undated task never equals today and goes on to be
                    // planned.
                    if (!task || task->dueDate == today || !isShown(this))
                        return QtFuture::makeReadyFuture();
                    // Both old values are kept for the undo, although the edit below sets only the
                    // date.
                    const std::optional<QString> dueDate = task->dueDate;
                    const std::optional<QString> dueTime = task->dueTime;
                    TaskEdit edit;
                    edit.dueDate = today;
                    return repo.updateTask(taskId, edit).then(this, [this, &repo, taskId, dueDate, dueTime] {
                        if (!isShown(this))
                            return;
                        showUndo(this, QStringLiteral("Planned for today"),
                                 [&repo, taskId, dueDate, dueTime] {
                                     // Built from the captured values and not from a fresh read,
                                     // so the undo passes the date and time from before the drop,
                                     // whatever was changed in between.
                                     TaskEdit back;
                                     back.dueDate = dueDate;
                                     back.dueTime = dueTime;
                                     return repo.updateTask(taskId, back);
                                 });
                    });
                })
            .unwrap();
    });
}

} // namespace kelvarin

#include "sidebar.moc"
