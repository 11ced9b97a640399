// Stored files, the notification permission and deleting everything.
#include "data/repository/repo.h"
#include "platform/attachment_store.h"
#include "platform/auto_backup.h"
#include "platform/coro_future.h"
#include "security/app_lock.h"
#include "sync/sync_service.h"
#include "ui/kit/desktop_files.h"
#include "ui/kit/feedback.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/widgets.h"
#include "ui/settings/pin_dialogs.h"
#include "ui/settings/settings_parts.h"
#include "ui/settings/settings_texts.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace kelvarin {

namespace {

// The copies of the account that the app itself wrote in its backups folder: its automatic
// backups and the safety copies made before a restore. Found before the deletion, which
// takes the setting that names the backup folder with it.
QCoro::Task<QStringList> ownBackupFiles(AutoBackup* backups) {
    QStringList files;
    // Without a backup service the search for safety copies below still runs.
    if (backups) {
        QFuture<QStringList> automatic = backups->ownFiles();
        files = co_await automatic;
    }
    // The same fixed folder that the restore writes its safety copies to, whatever backup folder
    // is set. If it does not exist, the listing is empty.
    const QDir defaults(DesktopFiles::current().documentsFolder() + QStringLiteral("/Kelvarin/backups"));
    for (const QFileInfo& info : defaults.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        // Only names in the safety copy pattern are taken, so other files that the user keeps in
        // this folder are not deleted by this search.
        if (settings_text::isSafetyCopyName(info.fileName()))
            files.append(info.filePath());
    }
    co_return files;
}

// Runs in a fixed order: the question, the server, the backup files, the attachments and last the
// database. `paired` is decided by the caller, so the dialog and the server step agree even if the
// pairing changes while the dialog is open.
QCoro::Task<void> deleteFlow(QPointer<QWidget> ctx, Catalog* catalog, bool paired) {
    // The window and its Catalog may go while the flow waits (the server may take its whole
    // deadline): past the first wait it uses the runtime's services only.
    Repo* repo = &catalog->repo();
    SyncService* sync = catalog->sync;
    AutoBackup* autoBackup = catalog->autoBackup;
    AttachmentStore* attachments = catalog->attachments;
    QFuture<std::optional<DeleteAnswer>> asked = askDeleteEverything(ctx, paired);
    const std::optional<DeleteAnswer> answer = co_await asked;
    // No answer means the dialog was cancelled or closed. An answer given for a page that is no
    // longer shown is dropped too, so nothing is deleted out of sight.
    if (!answer || !isShown(ctx))
        co_return;
    // Collects what could not be removed. One stubborn file does not stop the rest of the
    // deletion; it is reported at the end.
    QStringList left;
    try {
        if (paired && sync) {
            // The server goes first: when it fails, nothing on the device is touched.
            QFuture<void> server = answer->serverToo ? sync->deleteServerData() : sync->unpair();
            co_await server;
        }
        QCoro::Task<QStringList> finding = ownBackupFiles(autoBackup);
        const QStringList backups = co_await finding;
        // The copies go before the database: a crash in between leaves the account (and the
        // setting that names a chosen backup folder) for the next run to delete, never its
        // copies without it.
        for (const QString& file : backups) {
            // remove() also returns false for a file that has vanished since the search. Only a
            // file that is still there counts as left over.
            if (!QFile::remove(file) && QFileInfo::exists(file))
                left.append(file);
        }
        if (attachments)
            left += attachments->removeAll();
        QFuture<void> local = repo->deleteEverything();
        co_await local;
    } catch (const std::exception& e) {
        if (isShown(ctx)) {
            // The app's own exceptions carry a QString message for the user. Any other standard
            // exception only has the bytes of what(), read here as UTF-8.
            const auto* ours = dynamic_cast<const KelvarinException*>(&e);
            showMessage(ctx, QStringLiteral("Could not delete: ") +
                                 (ours ? ours->message() : QString::fromUtf8(e.what())));
        }
        co_return;
    }
    if (!isShown(ctx))
        co_return;
    // Only the first path is named, to keep the message short: with three files left the user sees
    // one of them. The page still goes back to the first one, because the rest of the deletion has
    // been done.
    if (!left.isEmpty())
        showMessage(ctx, QStringLiteral("Could not delete: ") + QDir::toNativeSeparators(left.first()));
    else
        showMessage(ctx, QStringLiteral("Everything on this device was deleted"));
    backToFirstPage(ctx);
}

} // namespace

QFuture<std::optional<DeleteAnswer>> askDeleteEverything(QWidget* context, bool paired) {
    using R = std::optional<DeleteAnswer>;
    // Without a host no dialog can be shown. The empty answer reads as a cancel, so the caller
    // deletes nothing.
    OverlayHost* host = OverlayHost::of(context);
    if (!host)
        return QtFuture::makeReadyFuture(R());
    // The dialog can answer more than once, and the first answer has to count: Delete gives its
    // answer and then finishes the overlay, whose closed signal gives an empty one after it.
    auto once = makeAnswer<R>();
    auto give = [once](const R& answer) { once->give(answer); };
    auto* card = new DialogCard(QStringLiteral("Delete all my data?"));
    card->setObjectName(QStringLiteral("deleteDialog"));
    card->setPreferredWidth(400);
    const AppScope* scope = AppScope::find(context);
    const AppLock* lock = scope ? scope->catalog().lock : nullptr;
    card->body()->addWidget(textLabel(settings_text::deleteEverythingMessage(lock && lock->enabled()), card));
    // Stays null on an unpaired device, which has no server copy to ask about.
    QCheckBox* server = nullptr;
    if (paired) {
        auto* check = new CheckRow(QStringLiteral("Also delete my account and data on the server"), card);
        server = check->box();
        card->body()->addWidget(check);
        auto* note =
            textLabel(QStringLiteral("Otherwise the server keeps its copy and this device is just unpaired."),
                      card, TextStyle::bodySmall);
        note->setProperty("muted", true);
        note->setContentsMargins(28, 0, 0, 4);
        card->body()->addWidget(note);
    }
    auto* field = new QLineEdit(card);
    field->setAccessibleName(QStringLiteral("Type DELETE EVERYTHING"));
    card->body()->addWidget(fieldCaption(QStringLiteral("Type DELETE EVERYTHING"), field, card));
    card->body()->addWidget(field);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* del = card->addButton(QStringLiteral("Delete"), true);
    del->setProperty("destructive", true);
    // Starts disabled, since the field is empty; from then on each change of the text decides it
    // again.
    del->setEnabled(false);
    QObject::connect(field, &QLineEdit::textChanged, del, [del](const QString& text) {
        del->setEnabled(settings_text::deletePhraseMatches(text));
    });
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(del);
    field->setFocus(Qt::PopupFocusReason);
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay, give] {
        give(R());
        overlay->finish();
    });
    QPointer<QCheckBox> box(server);
    QObject::connect(del, &QPushButton::clicked, overlay, [overlay, give, field, box] {
        // The phrase is tested again at the click, so the answer does not rest on the button's
        // enabled state alone.
        if (!settings_text::deletePhraseMatches(field->text()))
            return;
        // Without the box, as on an unpaired device, serverToo is false; with it, it is the state
        // of the tick.
        give(DeleteAnswer{box && box->isChecked()});
        overlay->finish();
    });
    // Covers the ways of closing that press neither button. Without it the future would stay
    // unanswered and deleteFlow would wait on it for good.
    QObject::connect(overlay, &Overlay::closed, qApp, [give] { give(R()); });
    return once->future();
}

QFuture<void> deleteEverything(QWidget* context) {
    Catalog& catalog = AppScope::of(context);
    // Whether the device is paired is fixed when the action starts.
    const bool paired = settings_text::paired(settings_text::syncFactsOf(catalog.sync));
    return toFuture(deleteFlow(context, &catalog, paired));
}

// ---- StorageTiles

StorageTiles::StorageTiles(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("storageTiles"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_summary = new SettingsRow(this, RowIcon::attachment, QString());
    layout->addWidget(m_summary);
    m_cleanUp = new SettingsRow(this, RowIcon::broom, QStringLiteral("Clean up unused files"),
                                QStringLiteral("Removes files left behind by deleted comments."));
    // Both rows share free(): false cleans up the leftovers, true removes local copies that the
    // server also has.
    m_cleanUp->setOnTap([this] { free(false); });
    layout->addWidget(m_cleanUp);
    m_offload = new SettingsRow(
        this, RowIcon::cloudSync, QStringLiteral("Free up space on this device"),
        QStringLiteral(
            "Removes the local copy of files already on the server. They download again when you open "
            "them."));
    m_offload->setOnTap([this] { free(true); });
    layout->addWidget(m_offload);
    followCatalog(this, [this] { refresh(); });
    // There are no figures yet, so this hides the whole widget until refresh() has an answer.
    render();
    refresh();
}

void StorageTiles::refresh() {
    AttachmentStore* store = AppScope::of(this).attachments;
    if (!store) {
        m_stats.reset();
        render();
        return;
    }
    // Numbers the reads so that a slow, older one cannot overwrite newer figures: after read 2 has
    // started, the answer with ticket 1 is ignored.
    const int ticket = ++m_reads;
    QPointer<StorageTiles> self(this);
    store->stats()
        .then(this,
              [self, ticket](const StorageStats& stats) {
                  if (!self || ticket != self->m_reads)
                      return;
                  self->m_stats = stats;
                  self->render();
              })
        .onFailed(this, [] {});
}

void StorageTiles::render() {
    const bool known = m_stats.has_value();
    setVisible(known);
    if (!known)
        return;
    const StorageStats& s = *m_stats;
    m_summary->setTitle(settings_text::storageTitle(s));
    m_summary->setSubtitle(settings_text::storageSubtitle(s));
    // The row shows only when there is something to clean up: with no leftover files it is hidden.
    m_cleanUp->setVisible(s.leftover >= 1);
    // Freeing space needs a paired device, as the files have to come back from the server, and at
    // least something on the disk to remove.
    m_offload->setVisible(settings_text::paired(settings_text::syncFactsOf(AppScope::of(this).sync)) &&
                          s.onDisk > 0);
}

void StorageTiles::free(bool offload) {
    AttachmentStore* store = AppScope::of(this).attachments;
    if (!store)
        return;
    QPointer<StorageTiles> self(this);
    // Failures show nothing; the figures are read again only after a good run.
    QFuture<qint64> freeing = offload ? store->offloadUploaded() : store->cleanUp();
    freeing
        .then(this,
              [self](qint64 bytes) {
                  if (!self)
                      return;
                  if (isShown(self))
                      showMessage(self, QStringLiteral("Freed ") + formatBytes(bytes));
                  // Runs even when the page is covered by another one and no message was shown, so
                  // the figures are right when the user returns.
                  self->refresh();
              })
        .onFailed(this, [] {});
}

// ---- PermissionTile

PermissionTile::PermissionTile(QWidget* parent)
    : SettingsRow(parent, RowIcon::warning, QStringLiteral("Reminders need permission")) {
    setObjectName(QStringLiteral("permissionTile"));
    followCatalog(this, [this] { refresh(); });
    render();
    refresh();
}

void PermissionTile::refresh() {
    NotificationService* notifications = AppScope::of(this).notifications;
    // An empty status means that there is no notification service to ask. render() then shows
    // "Checking..." instead of claiming that a permission is missing.
    m_status = notifications ? std::optional<NotificationPermission>(notifications->permissionStatus())
                             : std::nullopt;
    render();
}

void PermissionTile::render() {
    // Both parts are needed: with notifications allowed but no exact timing the tile still warns.
    const bool good = m_status && m_status->notifications && m_status->exact;
    if (good) {
        setIcon(RowIcon::checkCircle);
        setIconColor(QColor::fromRgba(0xFF4CAF50));
        setTitle(QStringLiteral("Reminders can fire on time"));
        setSubtitle(
            QStringLiteral("Reminders appear as desktop notifications, also when Vemra is closed. Focus "
                           "assist or Do not disturb can hide them."));
        setChevron(false);
        // Takes away the handler that an earlier pass in the warning state may have set, so a tap
        // no longer asks for permission.
        setOnTap({});
        return;
    }
    setIcon(RowIcon::warning);
    setIconColor(QColor::fromRgba(0xFFFF9800));
    setTitle(QStringLiteral("Reminders need permission"));
    // Each missing part adds its own sentence. If both are missing, the subtitle has the two
    // joined by a space.
    QStringList missing;
    if (m_status && !m_status->notifications)
        missing.append(QStringLiteral("Notifications are turned off for Vemra."));
    if (m_status && !m_status->exact)
        missing.append(QStringLiteral("Reminders cannot fire at their exact time."));
    setSubtitle(m_status ? missing.join(QLatin1Char(' ')) : QStringLiteral("Checking..."));
    setChevron(true);
    QPointer<PermissionTile> self(this);
    setOnTap([self] {
        if (!self)
            return;
        NotificationService* notifications = AppScope::of(self).notifications;
        if (!notifications)
            return;
        // The answer's bool is ignored: refresh() asks the service for its status again, and the
        // tile shows that.
        notifications->requestPermissions().then(self, [self](bool) {
            if (self)
                self->refresh();
        });
    });
}

} // namespace kelvarin
