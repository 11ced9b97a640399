/*
 * Fills a `Destinations` table with placeholders: pages that hold a title and a fixed note, and
 * overlays that add a close button to the same two. `standIns` binds its entries to one of two
 * builders, `standInPage` for pages and `standInOverlay` for whatever answers through a future. An
 * overlay entry starts a promise, keeps its future, and passes a callback that finishes the
 * promise, so a caller waiting on the future goes on once the overlay has closed. The `lockScreen`
 * and `celebration` entries stay empty.
 */
#include "ui/kit/destinations.h"

#include "data/tables/planning_tables.h"
#include "ui/kit/overlay_host.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace kelvarin {

namespace {

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setProperty("muted", true);
    setTextStyle(label, TextStyle::bodyMedium);
    return label;
}

// A placeholder overlay with a title, a note and "Close"; `whenClosed` runs once.
void standInOverlay(QWidget* context, Overlay::Kind kind, const QString& title,
                    std::function<void()> whenClosed) {
    // Without a host no overlay will ever close, so the callback runs here. The caller then gets a
    // future that is already finished instead of one that waits for ever.
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        whenClosed();
        return;
    }
    auto* card = new DialogCard(title);
    card->body()->addWidget(note(QStringLiteral("This part of the app is not built yet."), card));
    QPushButton* close = card->addButton(QStringLiteral("Close"), true);
    Overlay* overlay = host->open(kind, card);
    overlay->setDefaultButton(close);
    // The button only finishes the overlay. The callback hangs on `closed`, so a close that does
    // not come from this button completes the future as well.
    QObject::connect(close, &QPushButton::clicked, overlay, &Overlay::finish);
    // The connection holds the callback, and with it the promise. Should the overlay be destroyed
    // without `closed`, the promise goes too, and QPromise's destructor cancels the unfinished
    // future.
    QObject::connect(overlay, &Overlay::closed, overlay, std::move(whenClosed));
}

// Keeps a copy of the title and waits for the parent: no widget is made while the table is filled,
// only when the entry is called.
Destinations::Page titled(const QString& title) {
    return [title](QWidget* parent) { return standInPage(parent, title); };
}

} // namespace

QWidget* standInPage(QWidget* parent, const QString& title) {
    auto* page = new QWidget(parent);
    // The object name is the same on every placeholder page; the accessible name set next, the
    // title, tells them apart.
    page->setObjectName(QStringLiteral("standIn"));
    page->setAccessibleName(title);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(8);
    auto* heading = new QLabel(title, page);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("pageTitle"));
    setTextStyle(heading, TextStyle::headlineSmall);
    layout->addWidget(heading);
    layout->addWidget(note(QStringLiteral("This screen is not built yet."), page));
    // The stretch takes the spare height, which keeps the heading and the note at the top.
    layout->addStretch(1);
    return page;
}

Destinations Destinations::standIns() {
    Destinations d;
    d.today = titled(QStringLiteral("Today"));
    d.upcoming = titled(QStringLiteral("Upcoming"));
    d.calendar = titled(QStringLiteral("Calendar"));
    d.search = titled(QStringLiteral("Search"));
    d.completed = titled(QStringLiteral("Completed"));
    d.trash = titled(QStringLiteral("Trash"));
    d.browse = titled(QStringLiteral("Browse"));
    d.help = titled(QStringLiteral("Help"));
    d.settings = titled(QStringLiteral("Settings"));
    d.progress = titled(QStringLiteral("Productivity"));
    d.activity = titled(QStringLiteral("Activity"));
    d.importTasks = titled(QStringLiteral("Import tasks"));
    d.archivedProjects = titled(QStringLiteral("Archived projects"));
    d.sync = titled(QStringLiteral("Sync"));
    d.integrations = titled(QStringLiteral("Calendar and integrations"));
    // Either sign of the inbox is enough: the flag with any id, or the id "inbox" without the
    // flag. So ("inbox", false) and ("p1", true) both read "Inbox", and ("p1", false) reads
    // "Project".
    d.project = [](QWidget* parent, const QString& id, bool inboxTab) {
        return standInPage(parent, inboxTab || id == QLatin1String("inbox") ? QStringLiteral("Inbox")
                                                                            : QStringLiteral("Project"));
    };
    d.label = [](QWidget* parent, const QString&) { return standInPage(parent, QStringLiteral("Label")); };
    d.filter = [](QWidget* parent, const QString&) { return standInPage(parent, QStringLiteral("Filter")); };
    d.taskDetail = [](QWidget* parent, const QString&) {
        return standInPage(parent, QStringLiteral("Task"));
    };
    d.projectNotes = [](QWidget* parent, const QString&) {
        return standInPage(parent, QStringLiteral("Project notes"));
    };
    d.share = [](QWidget* parent, const QString&) { return standInPage(parent, QStringLiteral("Share")); };
    // Only the presence of an id counts: an id that is set but empty still reads "Edit filter".
    d.filterEditor = [](QWidget* parent, const std::optional<QString>& id, const QString&) {
        return standInPage(parent, id ? QStringLiteral("Edit filter") : QStringLiteral("New filter"));
    };
    d.showQuickAdd = [](QWidget* context, const QuickAddDefaults&) {
        // Shared, because std::function needs a callable it can copy and a QPromise can only be
        // moved.
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> done = promise->future();
        standInOverlay(context, Overlay::Kind::Sheet, QStringLiteral("Add task"),
                       [promise] { promise->finish(); });
        return done;
    };
    d.showProjectEditor = [](QWidget* context, const std::optional<QString>& id) {
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        promise->start();
        QFuture<std::optional<QString>> done = promise->future();
        standInOverlay(context, Overlay::Kind::Dialog,
                       id ? QStringLiteral("Edit project") : QStringLiteral("New project"), [promise] {
                           // An empty optional is still a result. It must be added before
                           // `finish`, or a caller reading the result would find none in the
                           // future.
                           promise->addResult(std::optional<QString>());
                           promise->finish();
                       });
        return done;
    };
    // The entries below capture this lambda by copy, since the local one is gone by the time they
    // are called.
    const auto menuStandIn = [](QWidget* context, const QString& title) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> done = promise->future();
        standInOverlay(context, Overlay::Kind::Dialog, title, [promise] { promise->finish(); });
        return done;
    };
    d.projectMenu = [menuStandIn](QWidget* context, const QString&, const QString&) {
        return menuStandIn(context, QStringLiteral("Project"));
    };
    d.sectionMenu = [menuStandIn](QWidget* context, const Section&, const QString&) {
        return menuStandIn(context, QStringLiteral("Section"));
    };
    d.labelMenu = [menuStandIn](QWidget* context, const QString&, const QString&) {
        return menuStandIn(context, QStringLiteral("Label"));
    };
    d.showJoinDialog = [menuStandIn](QWidget* context) {
        return menuStandIn(context, QStringLiteral("Join a shared project"));
    };
    d.exportProject = [menuStandIn](QWidget* context, const QString&) {
        return menuStandIn(context, QStringLiteral("Export to CSV"));
    };
    return d;
}

} // namespace kelvarin
