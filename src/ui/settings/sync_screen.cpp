/*
 * Shows the sync settings page and swaps its body between four views: sync unavailable, waiting
 * for the keyring, the pairing form and the paired device's view. Changes in the catalog or the
 * sync service lead to one render function, which derives the view from the service and rebuilds
 * only when the view or the service differs. The views hold a plain reference to the service and
 * run their work as coroutines that wait for dialogs or server calls. A view can be deleted during
 * such a wait, so a lifeline taken before it is checked before the view is used again. The device
 * list comes from its own request, while the status card is refilled from the service's state.
 */
#include "ui/settings/sync_screen.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/sync.h"
#include "core/sync_transport_exception.h"
#include "core/text.h"
#include "platform/coro.h"
#include "sync/sync_service.h"
#include "ui/kit/feedback.h"
#include "ui/kit/once_answer.h"
#include "ui/kit/overlay_host.h"
#include "ui/kit/rebuilder.h"
#include "ui/kit/text_limit.h"
#include "ui/settings/server_calls.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QScrollArea>
#include <QSysInfo>
#include <QVBoxLayout>

#include <memory>
#include <variant>

Q_LOGGING_CATEGORY(lcSyncScreen, "kelvarin.ui.sync")

namespace kelvarin {

using namespace page_ui;

// A machine without a usable host name still gets a non-empty name: the host name is trimmed
// first, so one made of blanks counts as missing too.
QString defaultDeviceName() {
    const QString host = QSysInfo::machineHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("this computer") : host;
}

// The address only has to be non-blank here, because parsing it is left to the service; the code
// must already be well formed. The form uses this rule twice, to enable the button and again when
// pairing starts.
bool pairingReady(const QString& address, const QString& code, bool busy) {
    return !address.trimmed().isEmpty() && isValidPairingCode(code) && !busy;
}

// Picks the largest fitting unit and cuts off the remainder: 59 s is "just now", 3599 s is 3599 /
// 60 = "59 min ago", 3600 s is "1 h ago" and 200000 s is 200000 / 86400 = "2 days ago". No time at
// all reads "never".
QString agoText(const std::optional<QDateTime>& time, const QDateTime& now) {
    if (!time)
        return QStringLiteral("never");
    const qint64 seconds = time->secsTo(now);
    // A time later than `now`, as when two clocks disagree, gives a negative count and also lands
    // here.
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral(" min ago");
    if (seconds < 86400)
        return QString::number(seconds / 3600) + QStringLiteral(" h ago");
    return QString::number(seconds / 86400) + QStringLiteral(" days ago");
}

namespace {

// Both the limit on the name field and the cut applied to the suggested host name use this number,
// so the suggestion starts within the limit.
constexpr int kDeviceNameUnits = 60;

const QString kEncryptionNote =
    QStringLiteral("Your tasks are stored on the sync server in readable form: they are not end-to-end "
                   "encrypted, so whoever runs the server can read them. Over the internet everything "
                   "travels over HTTPS.");
// Compared with case, so the prompt in the dialog has to spell it exactly like this; change both
// together.
const QString kDeletePhrase = QStringLiteral("DELETE MY DATA");

// A failure nobody handles on purpose still must not reach the event loop.
void logUnhandled(const char* what, std::exception_ptr error) {
    // Takes the exception as a pointer so that a catch-all block can pass on whatever it caught;
    // the text goes to the log only, not to the page.
    qCInfo(lcSyncScreen).noquote() << what << failureMessage(error, QStringLiteral("unknown failure"));
}

// Adds a caption and an input below it to the column. The caption is the input's buddy and its
// text the accessible name, so screen readers announce the field by its label. Both widgets belong
// to `parent`.
QLineEdit* field(QWidget* parent, QVBoxLayout* column, const QString& label, const QString& objectName) {
    auto* caption = text(parent, label, TextStyle::labelLarge, Tone::muted);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    caption->setBuddy(edit);
    column->addWidget(caption);
    column->addWidget(edit);
    return edit;
}

// "Delete everything on the server?": yes only through "Delete", enabled for the exact phrase.
QFuture<bool> askDeleteEverything(QWidget* context) {
    // The answer is shared by the handlers below, since the dialog can end by a button, by closing
    // or by destruction, and more than one of these may fire for the same dialog.
    auto once = makeAnswer<bool>();
    QFuture<bool> answer = once->future();
    auto give = [once](bool yes) { once->give(yes); };
    OverlayHost* host = OverlayHost::of(context);
    // Without a window to ask in, the answer is no at once: the waiting coroutine goes on and
    // nothing is deleted.
    if (!host) {
        give(false);
        return answer;
    }
    auto* card = new DialogCard(QStringLiteral("Delete everything on the server?"));
    card->body()->addWidget(
        text(card, QStringLiteral("Your account, your tasks on the server and every paired device "
                                  "are deleted. Tasks on your devices stay, but stop syncing.")));
    auto* caption = text(card, QStringLiteral("Type DELETE MY DATA"), TextStyle::labelLarge, Tone::muted);
    auto* phrase = new QLineEdit(card);
    phrase->setObjectName(QStringLiteral("deletePhrase"));
    phrase->setAccessibleName(QStringLiteral("Type DELETE MY DATA"));
    caption->setBuddy(phrase);
    card->body()->addWidget(caption);
    card->body()->addWidget(phrase);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* remove = card->addButton(QStringLiteral("Delete"), true);
    // Must be set by hand: textChanged fires on an edit only, and the field starts empty without
    // one.
    remove->setEnabled(false);
    Overlay* overlay = host->open(Overlay::Kind::Dialog, card);
    overlay->setDefaultButton(remove);
    phrase->setFocus(Qt::PopupFocusReason);
    QObject::connect(phrase, &QLineEdit::textChanged, remove, [remove](const QString& typed) {
        // Blanks around the phrase are forgiven, but case is not: " DELETE MY DATA " enables the
        // button, "delete my data" does not. It is worked out again on each edit, so spoiling the
        // phrase disables the button again.
        remove->setEnabled(typed.trimmed() == kDeletePhrase);
    });
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay, give] {
        give(false);
        overlay->finish();
    });
    QObject::connect(remove, &QPushButton::clicked, overlay, [overlay, give] {
        // The yes has to be given before finish(), because closing the overlay gives a no through
        // the handler below.
        give(true);
        overlay->finish();
    });
    // Closing in some other way counts as no. The second connection covers an overlay destroyed
    // without closing, which would otherwise leave the coroutine waiting forever. The application
    // is the receiver because it outlives the dialog.
    QObject::connect(overlay, &Overlay::closed, qApp, [give] { give(false); });
    QObject::connect(overlay, &QObject::destroyed, qApp, [give] { give(false); });
    return answer;
}

// ---- A paired device whose token the keyring does not give yet

// Not the pairing form: pairing again would start this device over and lose what it has not
// sent. The service reads the token again by itself.
QWidget* keyringWait(QWidget* parent) {
    // A fixed text without buttons; render replaces it once the service no longer reports the
    // keyring as unreadable.
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("keyringWait"));
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    QScrollArea* area = scrollingColumn(view, &column);
    outer->addWidget(area);
    QWidget* inner = area->widget();
    column->addWidget(text(inner, QStringLiteral("Waiting for the system keyring"), TextStyle::titleLarge));
    column->addWidget(
        text(inner, QStringLiteral("This device is paired, but the system keyring cannot be read "
                                   "yet. Sync starts again by itself once it can, and your "
                                   "changes wait here until then. If the keyring asks for its "
                                   "password, unlock it.")));
    column->addStretch(1);
    return view;
}

// ---- The pairing form

class PairingForm : public QWidget {
    Q_OBJECT
public:
    // Keeps a reference to the service, so the form must not outlive it; render builds a new body
    // when it finds another service. The widgets are made once here, and refresh() later sets only
    // what changes.
    PairingForm(SyncService& sync, QWidget* parent)
        : QWidget(parent)
        , m_sync(sync)
        , m_anchor(new LifelineAnchor(this)) {
        setObjectName(QStringLiteral("pairing"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        QVBoxLayout* column = nullptr;
        QScrollArea* area = scrollingColumn(this, &column);
        outer->addWidget(area);
        QWidget* inner = area->widget();
        column->addWidget(text(inner, QStringLiteral("Keep your devices in step"), TextStyle::titleLarge));
        column->addWidget(text(
            inner,
            QStringLiteral("Sync copies your tasks between your phone and computer through a Vemra server "
                           "you run. The app works fully without it. To pair this device, ask the person "
                           "who runs the server for a pairing code (on the server: kelvarin_server "
                           "invite <name>).")));
        m_address = field(inner, column, QStringLiteral("Server address"), QStringLiteral("serverAddress"));
        m_address->setPlaceholderText(QString::fromLatin1(kServerAddressHint));
        m_address->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                                       Qt::ImhNoPredictiveText);
        m_code = field(inner, column, QStringLiteral("Pairing code"), QStringLiteral("pairingCode"));
        m_code->setPlaceholderText(QStringLiteral("ABCD-2345"));
        m_code->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // pixelSize() is -1 for a font whose size was set in points, and then 14 is used.
        mono.setPixelSize(m_code->font().pixelSize() > 0 ? m_code->font().pixelSize() : 14);
        mono.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        m_code->setFont(mono);
        m_name = field(inner, column, QStringLiteral("Name of this device"), QStringLiteral("deviceName"));
        limitGrowth(m_name, kDeviceNameUnits);
        m_name->setText(leftWhole(defaultDeviceName(), kDeviceNameUnits));
        m_error = text(inner, QString(), TextStyle::bodyMedium, Tone::error);
        m_error->setObjectName(QStringLiteral("pairingError"));
        m_error->hide();
        column->addWidget(m_error);
        m_button = button(inner, QStringLiteral("Pair this device"), ButtonKind::filled, PageIcon::link);
        m_button->setObjectName(QStringLiteral("pairButton"));
        auto* row = new QHBoxLayout;
        row->addWidget(m_button);
        row->addStretch(1);
        column->addLayout(row);
        column->addWidget(note(inner, kEncryptionNote));
        column->addStretch(1);
        // The name field is left out because the button does not depend on it: pairingReady looks
        // at the address and the code only.
        for (QLineEdit* e : {m_address, m_code})
            connect(e, &QLineEdit::textChanged, this, &PairingForm::refresh);
        connect(m_button, &QPushButton::clicked, this, [this] { detach(pair(), "pairing:"); });
        // Both fields are still empty, so this first pass leaves the button disabled.
        refresh();
    }

private:
    // Brings the button and the error label in line with the fields, m_busy and m_errorText; call
    // it after changing either member. It also runs on each edit of the address or code, and an
    // error stays visible then, since only pair() clears it.
    void refresh() {
        m_button->setEnabled(pairingReady(m_address->text(), m_code->text(), m_busy));
        setSpinning(m_button, m_busy);
        m_error->setText(m_errorText.value_or(QString()));
        m_error->setVisible(m_errorText.has_value());
    }

    QCoro::Task<void> pair() {
        // Checked again here so that a second start is refused even if it does not come through
        // the enabled button.
        if (!pairingReady(m_address->text(), m_code->text(), m_busy))
            co_return;
        // Taken before the first wait, while the form surely exists; afterwards it is the only
        // thing that may be asked before touching a member.
        const Lifeline alive = m_anchor->lifeline();
        // Set before the service is called, so that the button is disabled and spinning for the
        // whole wait.
        m_busy = true;
        m_errorText.reset();
        refresh();
        // Exactly as typed: the service parses the address and trims the name.
        const QString address = m_address->text();
        const QString code = m_code->text();
        const QString name = m_name->text();
        SyncService& sync = m_sync;
        QFuture<void> pairing = sync.pair(address, code, name);
        // Collected in a local, because the form may be gone when the wait ends: render swaps the
        // body once the service is no longer unpaired. It moves into the member only after the
        // lifeline check.
        std::optional<QString> error;
        try {
            co_await pairing;
            if (alive)
                showMessage(this, QStringLiteral("Paired. Syncing now."));
        } catch (const SyncTransportException& e) {
            error = e.message();
        } catch (...) {
            error = QStringLiteral("Could not pair: ") +
                    failureMessage(std::current_exception(), QStringLiteral("unknown failure"));
        }
        if (!alive)
            co_return;
        // Empty after a success, which hides the label. m_busy has to be cleared before refresh(),
        // or the button would stay disabled.
        m_errorText = error;
        m_busy = false;
        refresh();
    }

    SyncService& m_sync;
    LifelineAnchor* m_anchor;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_code = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_button = nullptr;
    bool m_busy = false;
    // No value means no error, and the label is hidden.
    std::optional<QString> m_errorText;
};

// ---- The device view

class PairedView : public QWidget {
    Q_OBJECT
public:
    // Builds the fixed parts once; refresh() then fills the status card and load() the device
    // list. `page` is given apart from `parent` because one message has to be shown after this
    // view is gone.
    PairedView(SyncService& sync, QWidget* page, QWidget* parent)
        : QWidget(parent)
        , m_sync(sync)
        , m_page(page)
        , m_calls(new ServerCalls(this)) {
        setObjectName(QStringLiteral("paired"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        QVBoxLayout* column = nullptr;
        QScrollArea* area = scrollingColumn(this, &column);
        outer->addWidget(area);
        QWidget* inner = area->widget();

        QVBoxLayout* cardLayout = nullptr;
        QFrame* status = card(inner, &cardLayout);
        status->setObjectName(QStringLiteral("statusCard"));
        auto* head = new QHBoxLayout;
        head->setSpacing(12);
        m_stateIcon = new QLabel(status);
        m_stateIcon->setObjectName(QStringLiteral("syncStatusIcon"));
        head->addWidget(m_stateIcon);
        m_stateText = text(status, QString(), TextStyle::titleMedium);
        m_stateText->setObjectName(QStringLiteral("syncStatus"));
        head->addWidget(m_stateText, 1);
        cardLayout->addLayout(head);
        m_signedIn = text(status, QString());
        m_server = text(status, QString(), TextStyle::bodyMedium, Tone::outline);
        m_last = text(status, QString(), TextStyle::bodyMedium, Tone::outline);
        m_message = text(status, QString(), TextStyle::bodyMedium, Tone::error);
        m_message->setObjectName(QStringLiteral("syncMessage"));
        // The text never changes; refresh() only shows it while the service is signed out.
        m_signedOutNote =
            text(status, QStringLiteral("The server no longer accepts this device. Your tasks are "
                                        "still here. Unpair, then pair again with a new code."));
        for (QLabel* l : {m_signedIn, m_server, m_last, m_message, m_signedOutNote})
            cardLayout->addWidget(l);
        column->addWidget(status);

        auto* buttons = new QWidget(inner);
        auto* wrap = new WrapLayout(buttons);
        m_syncNow = button(buttons, QStringLiteral("Sync now"), ButtonKind::filled, PageIcon::sync);
        m_reset =
            button(buttons, QStringLiteral("Reset from server"), ButtonKind::outlined, PageIcon::download);
        m_unpair = button(buttons, QStringLiteral("Unpair"), ButtonKind::outlined, PageIcon::linkOff);
        for (QPushButton* b : {m_syncNow, m_reset, m_unpair})
            wrap->addWidget(b);
        column->addWidget(buttons);

        auto* devicesHead = new QHBoxLayout;
        devicesHead->addWidget(text(inner, QStringLiteral("Your devices"), TextStyle::titleMedium), 1);
        QToolButton* refreshButton = iconButton(inner, PageIcon::refresh, QStringLiteral("Refresh"));
        devicesHead->addWidget(refreshButton);
        column->addLayout(devicesHead);
        m_devices = new QWidget(inner);
        m_devices->setObjectName(QStringLiteral("devices"));
        m_devicesLayout = new QVBoxLayout(m_devices);
        m_devicesLayout->setContentsMargins(0, 0, 0, 0);
        m_devicesLayout->setSpacing(0);
        column->addWidget(m_devices);

        column->addWidget(text(inner, QStringLiteral("Your data on the server"), TextStyle::titleMedium));
        column->addWidget(note(inner, kEncryptionNote));
        QPushButton* remove = button(inner, QStringLiteral("Delete my data on the server"),
                                     ButtonKind::outlined, PageIcon::trash, Tone::error);
        auto* removeRow = new QHBoxLayout;
        removeRow->addWidget(remove);
        removeRow->addStretch(1);
        column->addLayout(removeRow);
        column->addStretch(1);

        // The result is dropped on purpose: progress and failure reach the card through the
        // service's state at the next refresh().
        connect(m_syncNow, &QPushButton::clicked, this, [this] { (void)m_sync.syncNow(); });
        connect(m_reset, &QPushButton::clicked, this, [this] { detach(reset(), "reset:"); });
        connect(m_unpair, &QPushButton::clicked, this, [this] { detach(unpair(), "unpair:"); });
        connect(refreshButton, &QToolButton::clicked, this, [this] { load(); });
        connect(remove, &QPushButton::clicked, this, [this] { detach(deleteServerData(), "delete data:"); });
        refresh();
        // The list is requested here, by the refresh button and after a device was signed out. A
        // plain refresh() sends no request, so frequent catalog changes do not load the server.
        load();
    }

    // The service's state into the card and the buttons; the device list stays.
    void refresh() {
        // Read once, so that the icon, the text and the enabled buttons below all follow the same
        // state.
        const SyncState state = m_sync.state();
        // These defaults are the look of the idle case; the other cases replace them.
        PageIcon icon = PageIcon::cloudDone;
        Tone tone = Tone::green;
        QString status;
        switch (state) {
        // Present to complete the switch: render picks the pairing form for an unpaired service,
        // so this view is not chosen for that state.
        case SyncState::unpaired:
        case SyncState::idle:
            // With 0 pending changes the text is "Up to date", with 3 it is "3 changes waiting".
            status = m_sync.pending() == 0
                         ? QStringLiteral("Up to date")
                         : QString::number(m_sync.pending()) + QStringLiteral(" changes waiting");
            break;
        case SyncState::syncing:
            icon = PageIcon::sync;
            tone = Tone::primary;
            status = QStringLiteral("Syncing…");
            break;
        case SyncState::error:
            icon = PageIcon::cloudOff;
            tone = Tone::error;
            status = QStringLiteral("Could not sync");
            break;
        case SyncState::signedOut:
            icon = PageIcon::blocked;
            tone = Tone::error;
            status = QStringLiteral("This device was signed out");
            break;
        }
        setRowIcon(m_stateIcon, icon, tone, 28);
        m_stateText->setText(status);
        m_signedIn->setText(QStringLiteral("Signed in as ") + m_sync.userName().value_or(QString()) +
                            QStringLiteral(" on ") +
                            m_sync.deviceName().value_or(QStringLiteral("this device")));
        // The address is optional; without one the line ends after "Server: ".
        m_server->setText(QStringLiteral("Server: ") + (m_sync.url() ? m_sync.url()->host() : QString()));
        m_last->setText(QStringLiteral("Last sync: ") + agoText(m_sync.lastSync(), Clock::now()));
        m_message->setText(m_sync.message().value_or(QString()));
        m_message->setVisible(m_sync.message().has_value());
        m_signedOutNote->setVisible(state == SyncState::signedOut);
        // After an error both buttons stay enabled, so the user can try again. Unpair is not
        // switched off in any state, because a signed-out device needs it to get back to pairing.
        const bool usable = state != SyncState::syncing && state != SyncState::signedOut;
        m_syncNow->setEnabled(usable);
        m_reset->setEnabled(usable);
        // Device rows show how long ago: a rebuild brings those texts up to date as well.
        for (auto it = m_seen.cbegin(); it != m_seen.cend(); ++it)
            it.key()->setText(QStringLiteral("Last seen ") + agoText(it.value(), Clock::now()));
    }

private:
    // The device list is in one of three states: waiting, failed with a text to show, or answered.
    // renderDevices() draws whichever one m_me holds.
    struct Loading {};
    struct Failed {
        QString text;
    };
    using Me = std::variant<Loading, Failed, MeInfo>;

    // A new request for the device list; the answer of an earlier one is dropped.
    void load() {
        const int generation = ++m_generation;
        // Drawn at once, so the old rows and their sign-out buttons disappear while the new answer
        // is on its way.
        m_me = Loading{};
        renderDevices();
        // Taken from the service again for each request, so the call uses what the service holds
        // now and not what it held when the view was built.
        m_calls->setApi(m_sync.api());
        detach(fetch(generation), "devices:");
    }

    QCoro::Task<void> fetch(int generation) {
        const Lifeline alive = m_calls->lifeline();
        ServerCalls* calls = m_calls;
        QCoro::Task<Reply<MeInfo>> asking = calls->call<MeInfo>([](ServerApi& api) { return api.me(); });
        Reply<MeInfo> reply = co_await asking;
        // The lifeline comes first because m_generation is a member of the view. If load() ran
        // twice, the request numbered 1 finds m_generation at 2 and stops, whichever answer
        // arrives first.
        if (!alive || generation != m_generation)
            co_return;
        if (reply.ok()) {
            m_me = *reply.value;
        } else {
            // A failure comes as a stored exception in the reply; throwing it again lets the catch
            // clauses sort it by type. A transport failure has a message fit to show, anything
            // else gets a fixed text.
            try {
                std::rethrow_exception(reply.error);
            } catch (const SyncTransportException& e) {
                m_me = Failed{e.message()};
            } catch (...) {
                m_me = Failed{QStringLiteral("Could not load devices.")};
            }
        }
        renderDevices();
    }

    void renderDevices() {
        // The keys point at labels of the rows removed below, and refresh() writes through them,
        // so they have to go before the rows do.
        m_seen.clear();
        while (QLayoutItem* item = m_devicesLayout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // deleteLater() acts only once control is back in the event loop; hiding keeps the
                // old row from showing among the new ones until then.
                w->hide();
                w->deleteLater();
            }
            // takeAt() hands the item to the caller, and deleting the item does not delete its
            // widget.
            delete item;
        }
        if (std::holds_alternative<Loading>(m_me)) {
            m_devicesLayout->addWidget(thinProgress(m_devices));
            return;
        }
        if (const auto* failed = std::get_if<Failed>(&m_me)) {
            m_devicesLayout->addWidget(text(m_devices, failed->text, TextStyle::bodyMedium, Tone::error));
            return;
        }
        for (const DeviceEntry& device : std::get<MeInfo>(m_me).devices) {
            // A revoked device gets no row, so it cannot be signed out a second time from here.
            if (device.revoked)
                continue;
            ListRow row =
                listRow(m_devices, device.current ? PageIcon::phone : PageIcon::device, Tone::muted,
                        device.name + (device.current ? QStringLiteral(" (this device)") : QString()),
                        QStringLiteral("Last seen ") + agoText(device.lastSeen, Clock::now()));
            // Remembered so that refresh() can renew the "ago" text without asking the server
            // again.
            m_seen.insert(row.subtitle, device.lastSeen);
            // This device gets no sign-out button; it leaves through Unpair.
            if (!device.current) {
                QToolButton* out =
                    iconButton(row.row, PageIcon::logout, QStringLiteral("Sign this device out"));
                row.trailing->addWidget(out);
                // The id and name are copied, because `device` refers into m_me, which the next
                // load() replaces.
                connect(out, &QToolButton::clicked, this, [this, id = device.id, name = device.name] {
                    detach(signOut(id, name), "sign out:");
                });
            }
            m_devicesLayout->addWidget(row.row);
        }
    }

    QCoro::Task<void> signOut(QString deviceId, QString name) {
        // Asks, revokes the device on the server, then loads the list again. The arguments are
        // taken by value, since the row whose click passed them can be deleted while the dialog is
        // open.
        const Lifeline alive = m_calls->lifeline();
        QFuture<bool> asked = confirm(this, QStringLiteral("Sign out ") + name + QStringLiteral("?"),
                                      QStringLiteral("It will stop syncing at once. Its tasks stay on it."),
                                      QStringLiteral("Sign out"));
        const bool yes = co_await asked;
        if (!yes || !alive)
            co_return;
        m_calls->setApi(m_sync.api());
        ServerCalls* calls = m_calls;
        QCoro::Task<Reply<void>> revoking =
            calls->call<void>([deviceId](ServerApi& api) { return api.revokeDevice(deviceId); });
        Reply<void> reply = co_await revoking;
        if (!alive)
            co_return;
        if (reply.ok()) {
            // The row is not removed by hand: a fresh answer shows what the server now holds.
            load();
            co_return;
        }
        try {
            std::rethrow_exception(reply.error);
        } catch (const SyncTransportException& e) {
            showMessage(this, e.message());
        } catch (...) {
            // Only transport failures are shown to the user here; others go to the log.
            logUnhandled("signing a device out failed:", std::current_exception());
        }
    }

    QCoro::Task<void> unpair() {
        // Shows no message of its own: once the service is unpaired, render puts the pairing form
        // in place of this view. Nothing after the last wait uses the view, so the lifeline is not
        // checked again there.
        const Lifeline alive = m_calls->lifeline();
        QFuture<bool> asked = confirm(
            this, QStringLiteral("Unpair this device?"),
            QStringLiteral("Your tasks stay on this device, but they stop syncing. You can pair again "
                           "later with a new code."),
            QStringLiteral("Unpair"));
        const bool yes = co_await asked;
        if (!yes || !alive)
            co_return;
        SyncService& sync = m_sync;
        QFuture<void> unpairing = sync.unpair();
        try {
            co_await unpairing;
        } catch (...) {
            logUnhandled("unpairing failed:", std::current_exception());
        }
    }

    QCoro::Task<void> reset() {
        // The dialog comes first because unsent changes are lost. The lifeline is checked after
        // the dialog and again before each message, as the view may go during either wait.
        const Lifeline alive = m_calls->lifeline();
        QFuture<bool> asked = confirm(
            this, QStringLiteral("Reset this device from the server?"),
            QStringLiteral("This device's tasks are replaced by what is on the server. Changes not yet "
                           "sent are lost."),
            QStringLiteral("Reset"));
        const bool yes = co_await asked;
        if (!yes || !alive)
            co_return;
        SyncService& sync = m_sync;
        QFuture<void> resetting = sync.resetFromServer();
        try {
            co_await resetting;
            if (alive)
                showMessage(this, QStringLiteral("Reset from the server"));
        } catch (const SyncTransportException& e) {
            if (alive)
                showMessage(this, e.message());
        } catch (...) {
            logUnhandled("the reset failed:", std::current_exception());
        }
    }

    QCoro::Task<void> deleteServerData() {
        const Lifeline alive = m_calls->lifeline();
        // Copied into the coroutine before the first wait: m_page is a member of this view and
        // goes with it, while the message is shown after that.
        QPointer<QWidget> page = m_page;
        QFuture<bool> asked = askDeleteEverything(this);
        const bool yes = co_await asked;
        if (!yes || !alive)
            co_return;
        SyncService& sync = m_sync;
        QFuture<void> deleting = sync.deleteServerData();
        // The service unpairs at the end, and the page then replaces this view: the
        // message goes through the page.
        try {
            co_await deleting;
            // Asks about the page and not the lifeline, because after a success this view has
            // normally been replaced already.
            if (isShown(page))
                showMessage(page, QStringLiteral("Your data on the server was deleted"));
        } catch (const SyncTransportException& e) {
            if (isShown(page))
                showMessage(page, e.message());
        } catch (...) {
            logUnhandled("deleting the server data failed:", std::current_exception());
        }
    }

    SyncService& m_sync;
    // Becomes null by itself if the page is destroyed.
    QPointer<QWidget> m_page;
    ServerCalls* m_calls;
    Me m_me = Loading{};
    // The number of the latest load(); an answer that carries a lower one is dropped.
    int m_generation = 0;
    // Maps a row's "Last seen" label to its time. The pointers are good only as long as the rows
    // are, so the map is emptied and filled together with them.
    QHash<QLabel*, std::optional<QDateTime>> m_seen;
    QLabel* m_stateIcon = nullptr;
    QLabel* m_stateText = nullptr;
    QLabel* m_signedIn = nullptr;
    QLabel* m_server = nullptr;
    QLabel* m_last = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_signedOutNote = nullptr;
    QPushButton* m_syncNow = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_unpair = nullptr;
    QWidget* m_devices = nullptr;
    QVBoxLayout* m_devicesLayout = nullptr;
};

} // namespace

SyncScreen::SyncScreen(QWidget* parent)
    : ServicePage(parent, QStringLiteral("Sync")) {
    setObjectName(QStringLiteral("syncScreen"));
    m_sync = AppScope::of(this).sync;
    // One rebuilder serves both sources, so a catalog change and a service change run the same
    // render().
    Rebuilder* rebuilder = followCatalog(this, [this] { render(); });
    // The service may be null, and the page then says that sync is not available.
    if (m_sync)
        connect(m_sync, &SyncService::changed, rebuilder, &Rebuilder::request);
    // The first body is built directly instead of waiting for a change to ask for it.
    render();
}

void SyncScreen::render() {
    SyncService* sync = AppScope::of(this).sync;
    if (sync != m_sync) {
        m_sync = sync;
        // The current view refers to the old service. `none` is never the result of the choice
        // below, so it forces a new body even when the kind of view stays the same.
        m_shown = Shown::none;
    }
    // The order matters: the null test guards the calls after it, and the keyring is asked before
    // the state so that a device with an unreadable token does not get the pairing form.
    const Shown next = !m_sync                                  ? Shown::unavailable
                       : m_sync->keyringUnreadable()            ? Shown::keyring
                       : m_sync->state() == SyncState::unpaired ? Shown::pairing
                                                                : Shown::paired;
    if (next == m_shown) {
        // The body is kept, so typed text in the pairing form and the loaded device list survive a
        // render. Only the paired view has something to update; for other bodies the cast gives
        // null.
        if (auto* paired = qobject_cast<PairedView*>(body()))
            paired->refresh();
        return;
    }
    m_shown = next;
    switch (next) {
    // `none` is listed to complete the switch; the choice above does not produce it.
    case Shown::none:
    case Shown::unavailable:
        setBody(centredText(this, QStringLiteral("Sync is not available in this build.")));
        break;
    case Shown::keyring:
        setBody(keyringWait(this));
        break;
    case Shown::pairing:
        setBody(new PairingForm(*m_sync, this));
        break;
    case Shown::paired:
        // The page is passed twice: as the place for messages that outlast the view, and as its
        // parent.
        setBody(new PairedView(*m_sync, this, this));
        break;
    }
}

} // namespace kelvarin

#include "sync_screen.moc"
