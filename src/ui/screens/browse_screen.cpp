// The browse hub: the places that are not daily lists, and every project, filter and label.
#include "data/repository/repo.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/icons.h"
#include "ui/kit/live.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/widgets.h"
#include "ui/screens/place_parts.h"
#include "ui/screens/place_screens.h"
#include "ui/screens/screen.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvarin {

namespace {

// The role icon of a fixed link.
Icon linkIcon(const QString& key) {
    // Built on the first call and kept for the process. The keys are the same texts that openLink
    // compares, so a new link needs an entry in both; a key missing here gives Icon::none.
    static const QHash<QString, Icon> icons = {
        {QStringLiteral("progress"), Icon::insights}, {QStringLiteral("completed"), Icon::completed},
        {QStringLiteral("activity"), Icon::history},  {QStringLiteral("join"), Icon::personAdd},
        {QStringLiteral("import"), Icon::download},   {QStringLiteral("trash"), Icon::trash},
        {QStringLiteral("help"), Icon::help},         {QStringLiteral("archived"), Icon::archive}};
    return icons.value(key, Icon::none);
}

// A tappable row; Enter and Space tap it too.
class TapRow : public QFrame {
    Q_OBJECT
public:
    // The focus policy is what lets keyPressEvent work: a plain QFrame takes no keyboard focus by
    // default.
    TapRow(QWidget* parent, std::function<void()> onTap)
        : QFrame(parent)
        , m_onTap(std::move(onTap)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(44);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The tap counts on release and only inside the row, so pressing and then dragging off the
        // row cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            tap();
        QFrame::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Key_Return is the main key and Key_Enter the one on the keypad. A handled key returns
        // early, so it isn't passed on to the parent widget as well.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Space) {
            tap();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    void tap() {
        // Calling an empty std::function throws, so a row made without an action ignores the tap.
        if (m_onTap)
            m_onTap();
    }
    std::function<void()> m_onTap;
};

// The page is thrown away and built anew by rebuild() whenever the watched projects or the catalog
// change. Rows therefore hold no state of their own: each works on a copy of its BrowseRow, and a
// change made from a row goes to the Repo and shows up with a later rebuild. Pages are opened
// through the nearest NavStack with the builders found in Destinations.
class BrowseScreen : public Screen {

    Q_OBJECT
public:
    explicit BrowseScreen(QWidget* parent)
        : Screen(parent, fields()) {
        setObjectName(QStringLiteral("browseScreen"));
        QToolButton* settings = new IconButton(Icon::settings, QStringLiteral("Settings"), this);
        QObject::connect(settings, &QToolButton::clicked, this,
                         [this] { open(Destinations::of(this).settings); });
        setActions({settings});
        m_area = new QScrollArea(bodyParent());
        m_area->setWidgetResizable(true);
        m_area->setFrameShape(QFrame::NoFrame);
        setBody(m_area);
        Repo* repo = &AppScope::repoOf(this);
        // Used by rebuild() only to learn whether an archived project exists. It has to be
        // assigned before the first rebuild() below, which reads it.
        m_allProjects = new Live<QList<Project>>(
            this, [repo] { return repo->watchProjects(true); }, [this](const auto&) { rebuild(); });
        followCatalog(this, [this] { rebuild(); });
        // Fills the page at once, without waiting for the first result of the project watch.
        rebuild();
    }

private:
    // Static because it runs while the base class is being constructed, before the members of this
    // class exist.
    static ScreenFields fields() {
        ScreenFields f;
        f.title = QStringLiteral("Browse");
        f.showAdd = false;
        f.subpage = false;
        f.selectable = false;
        return f;
    }

    // Does nothing when there is no stack above the screen or the destination was left empty.
    void open(const Destinations::Page& page) {
        if (NavStack* stack = NavStack::nearest(this); stack && page)
            stack->push(page);
    }
    // The counterpart of open() for builders that already carry an id, made on the spot by
    // openItem() and add().
    void openWith(std::function<QWidget*(QWidget*)> builder) {
        if (NavStack* stack = NavStack::nearest(this); stack && builder)
            stack->push(std::move(builder));
    }

    // Maps a link row's key to its destination. An unknown key falls through without effect, and
    // "join" shows a dialog over this screen instead of pushing a page.
    void openLink(const QString& key) {
        const Destinations& d = Destinations::of(this);
        if (key == QLatin1String("progress"))
            open(d.progress);
        else if (key == QLatin1String("completed"))
            open(d.completed);
        else if (key == QLatin1String("activity"))
            open(d.activity);
        else if (key == QLatin1String("join")) {
            if (d.showJoinDialog)
                d.showJoinDialog(this);
        } else if (key == QLatin1String("import"))
            open(d.importTasks);
        else if (key == QLatin1String("trash"))
            open(d.trash);
        else if (key == QLatin1String("help"))
            open(d.help);
        else if (key == QLatin1String("archived"))
            open(d.archivedProjects);
    }

    // Opens the page of a project, filter or label. The lambdas copy both the builder and the id,
    // so the page can be built without the row, which the next rebuild replaces. The builder is
    // tested here because openWith() sees only the wrapping lambda, which is never empty.
    void openItem(const BrowseRow& row) {
        const Destinations& d = Destinations::of(this);
        const QString id = row.key;
        switch (row.kind) {
        case BrowseRow::Kind::project:
            if (d.project)
                openWith([p = d.project, id](QWidget* parent) { return p(parent, id, false); });
            break;
        case BrowseRow::Kind::filter:
            if (d.filter)
                openWith([f = d.filter, id](QWidget* parent) { return f(parent, id); });
            break;
        case BrowseRow::Kind::label:
            if (d.label)
                openWith([l = d.label, id](QWidget* parent) { return l(parent, id); });
            break;
        default:
            break;
        }
    }

    // The new value is the opposite of what the row showed when it was built. The heart isn't
    // changed here; the write has to come back through a rebuild.
    void toggleFavorite(const BrowseRow& row) {
        Repo* repo = &AppScope::repoOf(this);
        const QString id = row.key;
        const bool to = !row.favorite;
        const BrowseRow::Kind kind = row.kind;
        quiet(this, [repo, id, to, kind]() -> QFuture<void> {
            if (kind == BrowseRow::Kind::project) {
                ProjectEdit e;
                e.isFavorite = to;
                return repo->updateProject(id, e);
            }
            if (kind == BrowseRow::Kind::filter) {
                FilterEdit e;
                e.isFavorite = to;
                return repo->updateFilter(id, e);
            }
            // Labels need no test of their own: itemRow() gives the heart to projects, filters and
            // labels only, and the first two have returned by now.
            LabelEdit e;
            e.isFavorite = to;
            return repo->updateLabel(id, e);
        });
    }

    // The heading's button is told apart by its tooltip text alone. These texts must match the
    // addTooltip of the heading rows exactly; with another text the button does nothing.
    void add(const QString& tooltip) {
        QPointer<BrowseScreen> self = this;
        const Destinations& d = Destinations::of(this);
        if (tooltip == QLatin1String("New project")) {
            if (!d.showProjectEditor)
                return;
            d.showProjectEditor(this, std::nullopt).then(this, [self](const std::optional<QString>& id) {
                // The answer arrives later, when the screen may be gone or no longer shown. The
                // pointer is tested before isShown() and before any use of the screen; an answer
                // without an id ends here too.
                if (!id || !self || !isShown(self))
                    return;
                // Looked up afresh, because the reference taken above belongs to a call that has
                // long returned.
                const auto project = Destinations::of(self).project;
                if (project)
                    self->openWith(
                        [project, pid = *id](QWidget* parent) { return project(parent, pid, false); });
            });
        } else if (tooltip == QLatin1String("New filter")) {
            if (const auto editor = d.filterEditor)
                openWith([editor](QWidget* parent) { return editor(parent, std::nullopt, QString()); });
        } else if (tooltip == QLatin1String("New label")) {
            promptText(this, QStringLiteral("New label"), QStringLiteral("Add"), QStringLiteral("Label name"))
                .then(this, [self](const std::optional<QString>& answer) {
                    // An answer of nothing but spaces creates no label. The trimmed text serves
                    // only for this test; the name is passed on as it was typed.
                    if (!self || !answer || answer->trimmed().isEmpty() || !isShown(self))
                        return;
                    Repo* repo = &AppScope::repoOf(self);
                    const QString name = *answer;
                    guarded(self, [repo, name] { return repo->createLabel(name); });
                });
        }
    }

    QWidget* heading(QWidget* host, const BrowseRow& row) {
        auto* w = new QWidget(host);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(16, 16, 8, 4);
        QLabel* title = place::plainLabel(row.text, w);
        QFont f = title->font();
        f.setWeight(QFont::Bold);
        title->setFont(f);
        setTextStyle(title, TextStyle::titleSmall);
        // Set again after the text style, so that the title stays bold whatever weight the style
        // brings.
        f = title->font();
        f.setWeight(QFont::Bold);
        title->setFont(f);
        h->addWidget(title, 1);
        if (!row.addTooltip.isEmpty()) {
            QToolButton* plus = new IconButton(Icon::plus, row.addTooltip, w);
            // Only the text is copied into the click handler: the row itself lives in a list local
            // to rebuild() and is gone by the time of a click.
            const QString tip = row.addTooltip;
            QObject::connect(plus, &QToolButton::clicked, this, [this, tip] { add(tip); });
            h->addWidget(plus);
        }
        return w;
    }

    QWidget* itemRow(QWidget* host, const BrowseRow& row) {
        // The row is captured by value for the same reason as in heading(): the list it comes from
        // ends with rebuild().
        auto* w = new TapRow(host, [this, row] {
            if (row.kind == BrowseRow::Kind::link)
                openLink(row.key);
            else
                openItem(row);
        });
        w->setAccessibleName(row.text);
        auto* h = new QHBoxLayout(w);
        // Only projects in the main list are indented. A project shown as a favourite starts at 16
        // like the other rows, whatever its place in the tree.
        const bool tree = row.kind == BrowseRow::Kind::project && !row.favoriteRow;
        h->setContentsMargins(tree ? row.indent : 16, 4, 8, 4);
        h->setSpacing(16);
        // fromRgba keeps the alpha part of the value, where building a QColor straight from a QRgb
        // would make it opaque.
        const QColor color = QColor::fromRgba(row.color);
        switch (row.kind) {
        case BrowseRow::Kind::link:
            h->addWidget(place::iconSlot(new IconView(linkIcon(row.key), 20, w), w));
            break;
        case BrowseRow::Kind::project:
            h->addWidget(place::iconSlot(new IconView(Icon::disc, 14, w, color), w));
            break;
        case BrowseRow::Kind::label:
            h->addWidget(place::iconSlot(new IconView(Icon::tag, 16, w, color), w));
            break;
        case BrowseRow::Kind::filter:
            h->addWidget(place::iconSlot(new IconView(Icon::filter, 18, w, color), w));
            break;
        default:
            break;
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(6);
        QLabel* name = place::plainLabel(row.text, w);
        setTextStyle(name, TextStyle::bodyLarge);
        nameLine->addWidget(name);
        if (row.shared && !row.favoriteRow) {
            auto* people = new IconView(Icon::people, 16, w);
            people->setAccessibleName(QStringLiteral("Shared"));
            nameLine->addWidget(people);
        }
        nameLine->addStretch(1);
        texts->addLayout(nameLine);
        // The second line is the filter's query, left out among the favourites and when it is
        // empty.
        if (row.kind == BrowseRow::Kind::filter && !row.favoriteRow && !row.subtitle.isEmpty()) {
            auto* query = new QLabel(w);
            query->setTextFormat(Qt::PlainText);
            setTextStyle(query, TextStyle::bodySmall);
            // Cut after the text style is set, so that the label's current font is measured. A
            // query wider than 480 pixels ends in an ellipsis, and the tooltip keeps the whole
            // text.
            query->setText(query->fontMetrics().elidedText(row.subtitle, Qt::ElideRight, 480));
            query->setToolTip(plainTextToolTip(row.subtitle));
            texts->addWidget(query);
        }
        // The texts take the spare width, which pushes the heart to the right edge.
        h->addLayout(texts, 1);
        // A favourites row has no heart, and neither has a link, for which toggleFavorite() has no
        // case.
        const bool switchable =
            !row.favoriteRow && (row.kind == BrowseRow::Kind::project ||
                                 row.kind == BrowseRow::Kind::filter || row.kind == BrowseRow::Kind::label);
        if (switchable)
            h->addWidget(place::heartButton(
                w, row.favorite, [this, row] { toggleFavorite(row); }, 20));
        return w;
    }

    // Builds the whole page from the current rows and swaps it in, keeping the scroll position. It
    // runs from the constructor, the project watch and the catalog, so it must work before the
    // first result has come.
    void rebuild() {
        bool anyArchived = false;
        // Until the first result there is no value, which counts as no archived project.
        for (const Project& p : m_allProjects->value().value_or(QList<Project>()))
            anyArchived = anyArchived || p.isArchived;
        const QList<BrowseRow> rows = browseRows(AppScope::of(this), anyArchived);
        // Read before the swap, since taking the old content out changes the range of the scroll
        // bar.
        const int scroll = m_area->verticalScrollBar() ? m_area->verticalScrollBar()->value() : 0;
        auto* content = new QWidget(m_area);
        auto* v = new QVBoxLayout(content);
        v->setContentsMargins(0, 4, 0, 48);
        v->setSpacing(0);
        for (const BrowseRow& row : rows) {
            if (row.kind == BrowseRow::Kind::heading)
                v->addWidget(heading(content, row));
            else if (row.kind == BrowseRow::Kind::note) {
                QLabel* note = place::plainLabel(row.text, content);
                note->setWordWrap(true);
                note->setContentsMargins(16, 4, 16, 8);
                setTextStyle(note, TextStyle::bodyMedium);
                v->addWidget(note);
            } else
                v->addWidget(itemRow(content, row));
        }
        // Takes the spare height, so that a short page keeps its rows at the top instead of
        // spreading them.
        v->addStretch(1);
        // setWidget() deletes the widget it replaces at once. The old page is taken out first and
        // deleted later, because the rebuild may have been set off from a handler of one of its
        // own rows that is still running.
        QWidget* old = m_area->takeWidget();
        m_area->setWidget(content);
        if (old)
            old->deleteLater();
        // The scroll bar clamps the value to its range: with 600 saved and a maximum of 400 now,
        // the page lands at 400.
        m_area->verticalScrollBar()->setValue(scroll);
    }

    QScrollArea* m_area = nullptr;
    Live<QList<Project>>* m_allProjects = nullptr;
};

} // namespace

// The class is local to this source, so callers get it as a plain QWidget owned by `parent`.
QWidget* makeBrowseScreen(QWidget* parent) {
    return new BrowseScreen(parent);
}

} // namespace kelvarin

#include "browse_screen.moc"
