// Automatic backups, the backup export and the restore with its safety copy.
#include "core/backup.h"
#include "core/clock.h"
#include "core/format_exception.h"
#include "core/json_type_exception.h"
#include "data/repository/repo.h"
#include "data/repository/restore.h"
#include "data/repository/settings.h"
#include "platform/auto_backup.h"
#include "platform/coro_future.h"
#include "ui/kit/desktop_files.h"
#include "ui/kit/feedback.h"
#include "ui/kit/live.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/off_thread.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/rebuilder.h"
#include "ui/kit/widgets.h"
#include "ui/settings/settings_parts.h"
#include "ui/settings/settings_texts.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace kelvarin {

namespace {

const QString kCouldNotRead = QStringLiteral("Could not read that file.");

// g++ 12: every awaited future is a named local, never a temporary inside the co_await.
// The tiles may go (and with a test's scope, the services) while a read is pending: each
// resumption checks its owner first.
QCoro::Task<AutoBackupTiles::Figures> loadFigures(QPointer<QObject> owner, AutoBackup* backup, Repo* repo) {
    // Each early return hands back figures that are only partly filled. That does no harm, because
    // it happens only when the owner is gone, and load() then drops the result. The check stands
    // before the next use of `backup` or `repo`, which may have gone with the owner. After the
    // last wait no service is touched, so no check follows it.
    AutoBackupTiles::Figures f;
    QFuture<bool> enabled = backup->enabled();
    f.on = co_await enabled;
    if (!owner)
        co_return f;
    QFuture<std::optional<QString>> folder = repo->getSetting(QString(settings::keys::backupFolder));
    f.folder = co_await folder;
    if (!owner)
        co_return f;
    QFuture<int> keep = backup->keep();
    f.keep = co_await keep;
    if (!owner)
        co_return f;
    QFuture<std::optional<QDateTime>> last = backup->lastRun();
    f.last = co_await last;
    if (!owner)
        co_return f;
    QFuture<std::optional<QString>> error = backup->lastError();
    f.error = co_await error;
    co_return f;
}

// Asks for a folder, stores it, then proves it with a real backup. `file` lives outside the try
// block so that the closing message can tell a written backup from a folder that gave none.
QCoro::Task<void> folderFlow(QPointer<QWidget> ctx, AutoBackup* backup, Repo* repo) {
    std::optional<QString> file;
    try {
        QFuture<std::optional<QString>> chosen =
            DesktopFiles::current().chooseFolder(ctx, QStringLiteral("Choose where backups are saved"));
        // An empty result means no folder was chosen: the flow ends silently and the stored
        // setting stays as it was.
        const std::optional<QString> folder = co_await chosen;
        if (!folder)
            co_return;
        // The setting is written before the test because backupNow() takes no folder: the choice
        // has to be stored before a backup can go there.
        QFuture<void> written = repo->setSetting(QString(settings::keys::backupFolder), *folder);
        co_await written;
        // A backup at once tests the folder.
        QFuture<std::optional<QString>> test = backup->backupNow();
        file = co_await test;
    } catch (...) {
        if (isShown(ctx))
            showMessage(ctx, QStringLiteral("Could not use that folder"));
        co_return;
    }
    if (isShown(ctx))
        showMessage(ctx, file ? QStringLiteral("Backup saved to that folder")
                              : QStringLiteral("That folder cannot be written to. Pick another."));
}

QCoro::Task<void> exportFlow(QPointer<QWidget> ctx, Repo* repo) {
    // Collecting the data is not caught here: it is no fault of the chosen place.
    QFuture<Bundle> exported = repo->exportBundle();
    // An exception from here leaves the coroutine, so it does not turn into the "try another
    // location" message below.
    const Bundle bundle = co_await exported;
    const QByteArray bytes = bundle.toJsonString().toUtf8();
    const QString name = settings_text::exportFileName(Clock::now().date());
    std::optional<QString> saved;
    try {
        QFuture<std::optional<QString>> dialog =
            DesktopFiles::current().saveBytes(ctx, QStringLiteral("Save Vemra backup"), name, bytes);
        saved = co_await dialog;
    } catch (...) {
        if (isShown(ctx))
            showMessage(ctx, QStringLiteral("Could not save the backup. Please try another location."));
        co_return;
    }
    // An empty `saved` without an exception means that nothing was written and nothing went wrong,
    // so no message appears.
    if (saved && isShown(ctx))
        showMessage(ctx, QStringLiteral("Backup saved"));
}

QCoro::Task<QString> safetyCopyTask(Repo* repo) {
    // Always the default folder, whatever `backup.folder` says; never pruned.
    const QString folder = DesktopFiles::current().documentsFolder() + QStringLiteral("/Kelvarin/backups");
    // mkpath creates the missing parent folders too and succeeds when the folder is already there,
    // so only a real failure throws. The throw comes before any file is begun.
    if (!QDir().mkpath(folder))
        throw FileWriteException(QStringLiteral("Could not create ") + QDir::toNativeSeparators(folder));
    const QString path = folder + QLatin1Char('/') + settings_text::safetyCopyName(Clock::now());
    // Streamed: the copy of a large account is never whole in memory beside the parsed backup.
    QFuture<void> written = writeBundleFile(*repo, path);
    co_await written;
    written.waitForFinished(); // rethrows the write's failure
    co_return path;
}

// While a step of a restore runs for longer than a moment: a card that says what it does and
// offers Cancel, which sets the progress's stop. Closing the screen stops the restore too.
class RestoreShown {
public:
    // Lives on the coroutine's frame for the length of one step: the destructor removes the card,
    // however the scope is left. The timer ticks every 200 ms and the card waits for 400 ms to
    // have passed, so it comes up roughly 400 to 600 ms into the step and a quick step shows no
    // card.
    RestoreShown(QWidget* ctx, std::shared_ptr<RestoreProgress> progress, QString step)
        : m_ctx(ctx)
        , m_progress(std::move(progress))
        , m_step(std::move(step)) {
        // The lambda holds its own share of the progress and not `this`, so it needs nothing from
        // this object when the page is destroyed. The handle is kept because the context is qApp,
        // which outlives the step: without the disconnect in the destructor, closing the page
        // later would still fire it.
        m_closed = QObject::connect(ctx, &QObject::destroyed, qApp, [p = m_progress] { p->stop = true; });
        m_timer = new QTimer(ctx);
        m_timer->setInterval(200);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { tick(); });
        m_timer->start();
        m_clock.start();
    }
    ~RestoreShown() {
        QObject::disconnect(m_closed);
        // The timer is a child of the page. If the page went first, the QPointer is already null
        // and the delete does nothing. Otherwise it has to go now, since its slot uses `this`.
        delete m_timer.data();
        if (m_overlay)
            m_overlay->finish();
    }
    RestoreShown(const RestoreShown&) = delete;
    RestoreShown& operator=(const RestoreShown&) = delete;

    void setStep(const QString& step) {
        // Before the card is open only the text is stored, and open() shows it later. With an open
        // card the text changes at once, without waiting for the next tick.
        m_step = step;
        show();
    }

private:
    void tick() {
        // Checked on each tick, so a page that is not shown at 400 ms can still get its card on a
        // later one. A card that is already up is not opened twice; the tick then only refreshes
        // the text.
        if (!m_overlay && m_clock.elapsed() >= 400 && isShown(m_ctx))
            open();
        show();
    }
    void open() {
        OverlayHost* host = OverlayHost::of(m_ctx);
        if (!host)
            return;
        auto* card = new DialogCard(QStringLiteral("Restoring the backup"));
        card->setObjectName(QStringLiteral("restoreProgress"));
        card->setPreferredWidth(360);
        m_text = new QLabel(card);
        m_text->setTextFormat(Qt::PlainText);
        m_text->setWordWrap(true);
        m_text->setObjectName(QStringLiteral("restoreStep"));
        card->body()->addWidget(m_text);
        QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
        m_overlay = host->open(Overlay::Kind::Dialog, card);
        QObject::connect(cancel, &QPushButton::clicked, cancel, [this, cancel] {
            // This only raises a flag. The card stays, reading "Stopping…", until the running step
            // ends or notices it. The reading step does not look at the flag itself: restoreFlow
            // checks it once the file has been read.
            m_progress->stop = true;
            cancel->setEnabled(false);
        });
        show();
    }
    void show() {
        if (!m_text)
            return;
        // Stop wins over the counters, so rows that still come in do not hide that Cancel was
        // taken. Otherwise, with the step "Restoring", rows 1200 and total 5000, the text is
        // "Restoring: 1200 of 5000 rows". While either counter is zero the bare step text is
        // shown.
        if (m_progress->stop) {
            m_text->setText(QStringLiteral("Stopping\u2026"));
        } else if (m_progress->rows > 0 && m_progress->total > 0) {
            m_text->setText(m_step + QStringLiteral(": ") + QString::number(m_progress->rows) +
                            QStringLiteral(" of ") + QString::number(m_progress->total) +
                            QStringLiteral(" rows"));
        } else {
            m_text->setText(m_step);
        }
    }

    // The page, the timer and the card belong to Qt parents and can be deleted while the coroutine
    // still holds this object. The QPointers turn null then, which is what the checks above rely
    // on.
    QPointer<QWidget> m_ctx;
    std::shared_ptr<RestoreProgress> m_progress;
    QString m_step;
    QMetaObject::Connection m_closed;
    QPointer<QTimer> m_timer;
    QElapsedTimer m_clock;
    QPointer<Overlay> m_overlay;
    QPointer<QLabel> m_text;
};

const QString kRestoreStopped = QStringLiteral("Restore cancelled. Your existing data was kept.");

// The order matters: pick, read and parse, ask, write the safety copy, and only then replace. The
// stored data is not changed before replaceAllStoppable, so an exit at an earlier step leaves the
// account as it was.
QCoro::Task<void> restoreFlow(QPointer<QWidget> ctx, Repo* repo) {
    std::optional<QString> file;
    try {
        QFuture<std::optional<QString>> picked =
            DesktopFiles::current().pickFile(ctx, QStringLiteral("Choose a Vemra backup"));
        file = co_await picked;
    } catch (...) {
        if (isShown(ctx))
            showMessage(ctx, kCouldNotRead);
        co_return;
    }
    if (!file || !ctx)
        co_return;
    // One progress serves the whole flow. Both RestoreShown objects and the replacing code share
    // it, so a stop raised in one step is still set in the next.
    auto progress = std::make_shared<RestoreProgress>();
    // A backup near the size limit takes seconds to read: off the interface thread.
    struct Read {
        // The failure travels as a message inside the result, so the page can tell a file that
        // could not be read from one that was read but is no valid backup.
        std::optional<QString> failure; // the message, when it was not read
        Bundle bundle;
    };
    // The lambda runs on another thread, so it takes a copy of the path and touches neither the
    // page nor the repo.
    QFuture<Outcome<Read>> reading = offThread([path = *file]() {
        Read read;
        std::optional<QString> text;
        try {
            text = readBackupText(path);
        } catch (...) {
        }
        if (!text) {
            read.failure = kCouldNotRead;
            return read;
        }
        try {
            read.bundle = Bundle::parse(*text);
        } catch (const FormatException&) {
            read.failure = QStringLiteral("Invalid backup. Existing tasks were kept.");
        } catch (const JsonTypeException&) {
            // A mistyped member makes the file no backup of ours, as a refused one does.
            read.failure = QStringLiteral("Invalid backup. Existing tasks were kept.");
        }
        return read;
    });
    Outcome<Read> outcome;
    {
        // The inner block ends the card's life as soon as the read is done, so it is gone before a
        // message or the question comes up.
        RestoreShown shown(ctx, progress, QStringLiteral("Reading the backup\u2026"));
        outcome = co_await reading;
    }
    const Read read = outcome.take();
    if (read.failure) {
        if (isShown(ctx))
            showMessage(ctx, *read.failure);
        co_return;
    }
    if (!isShown(ctx))
        co_return;
    // The place where a Cancel pressed during the read takes effect, before the user is asked
    // anything.
    if (progress->stop) {
        showMessage(ctx, kRestoreStopped);
        co_return;
    }
    const Bundle& bundle = read.bundle;
    QFuture<bool> asked = confirm(ctx, QStringLiteral("Replace everything with this backup?"),
                                  settings_text::restoreMessage(bundle), QStringLiteral("Restore"));
    const bool yes = co_await asked;
    if (!yes || !isShown(ctx))
        co_return;
    bool stopped = false;
    try {
        // Declared inside the try block so that unwinding removes the card before a handler shows
        // its message.
        RestoreShown shown(ctx, progress, QStringLiteral("Saving a safety copy\u2026"));
        QFuture<QString> copied = writeSafetyCopy(*repo);
        co_await copied;
        // writeSafetyCopy is not given the progress, so a Cancel during the copy waits until the
        // file is complete. Throwing here takes the same path as a stop in the middle of the
        // replace. The finished copy stays on disk.
        if (progress->stop)
            throw RestoreStopped();
        // Set before the step changes, so the counter text can appear as soon as the first rows
        // are counted.
        progress->total = restoreRows(bundle);
        shown.setStep(QStringLiteral("Restoring"));
        QFuture<void> replaced = replaceAllStoppable(*repo, bundle, progress);
        co_await replaced;
    } catch (const RestoreStopped&) {
        stopped = true;
    } catch (...) {
        if (isShown(ctx))
            showMessage(ctx, QStringLiteral("Restore failed. Your existing data was kept."));
        co_return;
    }
    if (!isShown(ctx))
        co_return;
    if (stopped) {
        showMessage(ctx, kRestoreStopped);
        co_return;
    }
    // The message comes first, while `ctx` is still the page on show; the next call takes the
    // pages above the first off the stack.
    showMessage(ctx, QStringLiteral("Backup restored"));
    backToFirstPage(ctx);
}

} // namespace

// Gives the file's text, or nothing when it cannot be opened or read, is over the limit or is not
// valid UTF-8. A file of exactly kMaxRestoreBytes passes. One byte more fills the extra byte of
// the read and is refused, without loading the rest of a huge file.
std::optional<QString> readBackupText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read with a cap one byte above the limit, whatever the file claims its size is.
    const QByteArray bytes = file.read(kMaxRestoreBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxRestoreBytes)
        return std::nullopt;
    // Stateless makes a multi-byte character cut off at the end of the file an error; a decoder
    // that keeps state would wait for the missing bytes instead.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object, and the conversion runs when it is assigned to the QString.
    // hasError() is only meaningful after that.
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// The coroutine keeps the repo's address, so the repo has to outlive the returned future.
QFuture<QString> writeSafetyCopy(Repo& repo) {
    return toFuture(safetyCopyTask(&repo));
}

QFuture<void> exportBackup(QWidget* context) {
    return toFuture(exportFlow(context, &AppScope::repoOf(context)));
}

QFuture<void> restoreBackup(QWidget* context) {
    return toFuture(restoreFlow(context, &AppScope::repoOf(context)));
}

// Pops until one page is left: from depth 3 it pops twice. Outside a navigation stack it does
// nothing.
void backToFirstPage(QWidget* page) {
    NavStack* stack = NavStack::nearest(page);
    while (stack && stack->depth() > 1)
        stack->pop();
}

// ---- AutoBackupTiles

AutoBackupTiles::AutoBackupTiles(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("autoBackupTiles"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Catalog& catalog = AppScope::of(this);
    // Without a backup service no row is made and no watch is started. load() and render() check
    // for this case themselves and return early.
    if (!catalog.autoBackup) {
        hide();
        return;
    }
    m_switch = new SwitchRow(QStringLiteral("Automatic daily backup"), true, this);
    layout->addWidget(m_switch);
    m_error = new SettingsRow(this, RowIcon::error, QString());
    layout->addWidget(m_error);
    m_folder = new SettingsRow(this, RowIcon::folder, QStringLiteral("Backup folder"), {}, true);
    m_folder->setOnTap([this] { chooseFolder(); });
    layout->addWidget(m_folder);
    m_keep = new SettingsRow(this, RowIcon::copies, QStringLiteral("Copies to keep"));
    m_keep->setOnTap([this] { pickKeep(); });
    layout->addWidget(m_keep);
    m_now = new SettingsRow(this, RowIcon::backup, QStringLiteral("Back up now"));
    m_now->setOnTap([this] { backUpNow(); });
    layout->addWidget(m_now);
    Repo* repo = &catalog.repo();
    // The switch only writes the setting. The rows below follow through the watch on the same key,
    // which asks for a new load.
    connect(m_switch, &SwitchRow::toggled, this, [repo](bool on) {
        (void)repo->setSetting(QString(settings::keys::backupAuto), settings::flagText(on));
    });
    // Both watches deliver after every settings write; one re-read per frame is enough.
    auto* loader = new Rebuilder(this, [this] { load(); });
    new Live<std::optional<QString>>(
        this, [repo] { return repo->watchSetting(QString(settings::keys::backupLast)); },
        [loader](const auto&) { loader->request(); });
    new Live<std::optional<QString>>(
        this, [repo] { return repo->watchSetting(QString(settings::keys::backupAuto)); },
        [loader](const auto&) { loader->request(); });
    followCatalog(this, [loader] { loader->request(); });
    // Hides all rows until the first load answers, so that no made-up defaults show in the
    // meantime.
    render();
    load();
}

void AutoBackupTiles::load() {
    AutoBackup* backup = AppScope::of(this).autoBackup;
    if (!backup)
        return;
    // Loads can overlap, and only the newest may set the figures. If load 2 starts while load 1 is
    // waiting, m_loads is 2, and the answer carrying ticket 1 is dropped even when it comes in
    // last.
    const int ticket = ++m_loads;
    QPointer<AutoBackupTiles> self(this);
    toFuture(loadFigures(QPointer<QObject>(this), backup, &AppScope::repoOf(this)))
        .then(this,
              [self, ticket](const Figures& f) {
                  if (!self || ticket != self->m_loads)
                      return;
                  self->m_figures = f;
                  self->render();
              })
        .onFailed(this, [] {});
}

void AutoBackupTiles::render() {
    if (!m_switch)
        return;
    // Nothing until the first figures are there.
    const bool known = m_figures.has_value();
    // Each pass starts with all rows hidden and then shows those that fit the figures, so no row
    // stays visible from an earlier state.
    for (QWidget* w : std::initializer_list<QWidget*>{m_switch, m_error, m_folder, m_keep, m_now})
        w->setVisible(false);
    if (!known)
        return;
    const Figures& f = *m_figures;
    const bool use24h = AppScope::of(this).use24h();
    m_switch->setVisible(true);
    m_switch->setOn(f.on);
    m_switch->setSubtitle(settings_text::backupSubtitle(f.last, f.keep, use24h));
    // An empty error text counts as no error. The error row does not depend on the switch: a
    // stored failure stays visible when automatic backups are off, while the folder, copies and
    // "Back up now" rows are hidden.
    const bool failed = f.error && !f.error->isEmpty();
    m_error->setVisible(failed);
    if (failed) {
        m_error->setTitle(*f.error);
        m_error->setAccent(&ColorScheme::error);
    }
    m_folder->setVisible(f.on);
    m_keep->setVisible(f.on);
    m_now->setVisible(f.on);
    m_folder->setSubtitle(
        f.folder && !f.folder->isEmpty()
            ? *f.folder
            : QStringLiteral("Kelvarin/backups in your documents folder. Another disk keeps them safer."));
    m_keep->setTrailingText(QString::number(f.keep));
}

void AutoBackupTiles::chooseFolder() {
    Catalog& catalog = AppScope::of(this);
    if (catalog.autoBackup)
        (void)toFuture(folderFlow(this, catalog.autoBackup, &catalog.repo()));
}

void AutoBackupTiles::pickKeep() {
    // Before the first load there is no current number to mark in the list, so a tap does nothing.
    if (!m_figures)
        return;
    const QList<QPair<int, QString>> options = {{7, QStringLiteral("7")},
                                                {14, QStringLiteral("14")},
                                                {30, QStringLiteral("30")},
                                                {90, QStringLiteral("90")}};
    Repo* repo = &AppScope::repoOf(this);
    QPointer<AutoBackupTiles> self(this);
    pickFromList<int>(this, QStringLiteral("Copies to keep"), options, m_figures->keep)
        .then(this, [self, repo](const std::optional<int>& keep) {
            if (!keep)
                return;
            // The figures are read again only after the write has finished, so the row shows the
            // new number. The context is qApp and not the tile, because the tile may close during
            // the write; `self` is checked for that.
            repo->setSetting(QString(settings::keys::backupKeep), QString::number(*keep))
                .then(qApp,
                      [self] {
                          if (self)
                              self->load();
                      })
                .onFailed(qApp, [] {});
        });
}

void AutoBackupTiles::backUpNow() {
    AutoBackup* backup = AppScope::of(this).autoBackup;
    if (!backup)
        return;
    QPointer<AutoBackupTiles> self(this);
    // An answer without a file means that no backup was written, and it gets the failure text.
    backup->backupNow().then(this, [self](const std::optional<QString>& file) {
        if (isShown(self))
            showMessage(self, file ? QStringLiteral("Backup written") : QStringLiteral("The backup failed"));
    });
}

} // namespace kelvarin
