/*
 * Builds the settings page once and from then on only updates its rows. Values travel in a circle:
 * a switch or picker writes a text under a settings key to the repository, the Catalog reports the
 * change, and render() reads the Catalog and sets the rows. The screen keeps no copy of a setting,
 * so what it shows is what the Catalog holds. Other rows open a page on the surrounding navigation
 * stack or start one of the longer flows for backup, restore and deletion.
 */
#include "ui/settings/settings_screen.h"

#include "core/date_parser.h"
#include "data/repository/repo.h"
#include "data/repository/settings.h"
#include "sync/sync_service.h"
#include "ui/kit/destinations.h"
#include "ui/kit/feedback.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/theme_follow.h"
#include "ui/kit/time_picker.h"
#include "ui/kit/widgets.h"
#include "ui/settings/settings_parts.h"
#include "ui/settings/settings_texts.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvarin {

namespace {

// Paints at double density: 36 pixels at a ratio of 2 are the 18 by 18 units drawn into. The fill
// is needed because a new pixmap's content is undefined. The colour is fixed at the time of
// painting, so a change of theme needs a new icon.
QIcon iconOf(RowIcon icon) {
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintIcon(p, icon, QRectF(0, 0, 18, 18), currentScheme().onSurface);
    return QIcon(pixmap);
}

// The numbers are the positions of the buttons System, Light and Dark. The handler of m_theme's
// changed signal maps them back, so the button order, this function and that handler must change
// together. A mode that is neither light nor dark counts as system.
int themeIndex(ThemeMode mode) {
    return mode == ThemeMode::light ? 1 : mode == ThemeMode::dark ? 2 : 0;
}

// Gives the stored form of a time, always with 24 hours and two digits each, whatever clock the
// user sees. 485 minutes give 485 / 60 = 8 and 485 % 60 = 5, so "08:05"; 0 gives "00:00". The
// range is not checked: 1440 would give "24:00".
QString clockText(int minutes) {
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// Adds the groups from top to bottom; the order of the calls is the order on screen. Rows whose
// text depends on settings start with empty strings, which the render() at the end fills in.
SettingsScreen::SettingsScreen(QWidget* parent)
    : SettingsPage(parent, QStringLiteral("Settings")) {
    setObjectName(QStringLiteral("settingsScreen"));
    Catalog& catalog = AppScope::of(this);
    QVBoxLayout* list = column();
    QWidget* host = columnWidget();
    // Both helpers add to the column's layout and make the column's widget the parent, since that
    // is what scrolls. Only rows needed later are kept in members.
    const auto heading = [&](const QString& text) { list->addWidget(new Heading(text, host)); };
    const auto row = [&](RowIcon icon, const QString& title, const QString& subtitle, bool chevron) {
        auto* r = new SettingsRow(host, icon, title, subtitle, chevron);
        list->addWidget(r);
        return r;
    };

    heading(QStringLiteral("Appearance"));
    auto* themeRow = new QWidget(host);
    auto* themeLayout = new QHBoxLayout(themeRow);
    themeLayout->setContentsMargins(16, 4, 16, 8);
    m_theme = new SegmentedChoice({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")},
                                  themeIndex(catalog.themeMode()), themeRow);
    const RowIcon themeIcons[] = {RowIcon::system, RowIcon::light, RowIcon::dark};
    // The icon is copied into the function because the array ends with the constructor.
    // setThemedIcon() gets a function instead of a finished icon, so the icon can be painted again
    // in another colour.
    for (int i = 0; i < 3; ++i)
        setThemedIcon(m_theme->button(i), [icon = themeIcons[i]] { return iconOf(icon); });
    // Only writes; index 1 is light, 2 is dark and anything else is system.
    connect(m_theme, &SegmentedChoice::changed, this, [this](int index) {
        write(settings::keys::themeMode, settings::themeModeText(index == 1   ? ThemeMode::light
                                                                 : index == 2 ? ThemeMode::dark
                                                                              : ThemeMode::system));
    });
    themeLayout->addWidget(m_theme);
    themeLayout->addStretch(1);
    list->addWidget(themeRow);

    heading(QStringLiteral("Goals and Karma"));
    m_karma = new SwitchRow(
        QStringLiteral("Karma, streaks and goals"), catalog.karmaEnabled(), host,
        QStringLiteral("Turn off to hide the goal bar, the Productivity page and celebrations."));
    connect(m_karma, &SwitchRow::toggled, this,
            [this](bool on) { write(settings::keys::karmaEnabled, settings::flagText(on)); });
    list->addWidget(m_karma);
    m_goals = row(RowIcon::goal, QString(), QString(), true);
    // Destinations is asked at the tap, not while the page is being built.
    m_goals->setOnTap([this] { push(Destinations::of(this).progress); });

    heading(QStringLiteral("Time and dates"));
    m_clock = new SwitchRow(QStringLiteral("24-hour clock"), catalog.use24h(), host);
    connect(m_clock, &SwitchRow::toggled, this,
            [this](bool on) { write(settings::keys::use24h, settings::flagText(on)); });
    list->addWidget(m_clock);
    m_weekStart = row(RowIcon::calendar, QStringLiteral("Week starts on"), QString(), true);
    m_weekStart->setOnTap([this] { pickWeekStart(); });

    heading(QStringLiteral("Reminders"));
    m_autoReminder = row(RowIcon::backup, QStringLiteral("Automatic reminder"), QString(), true);
    m_autoReminder->setOnTap([this] { pickAutoReminder(); });
    m_digest = new SwitchRow(QStringLiteral("Daily digest"), catalog.digestTime().has_value(), host,
                             QStringLiteral("A morning summary of what is due"));
    // Unlike the other switches this one cannot simply write its state: turning it on needs a time
    // first, which toggleDigest() asks for.
    connect(m_digest, &SwitchRow::toggled, this, &SettingsScreen::toggleDigest);
    list->addWidget(m_digest);
    m_digestTime = row(RowIcon::none, QStringLiteral("Digest time"), QString(), false);
    m_digestTime->setOnTap([this] { pickDigestTime(); });
    // Without a notification server the tile would promise reminders that only reach the log.
    if (catalog.notifications && catalog.notifications->canShow()) {
        list->addWidget(new PermissionTile(host));
    } else {
        row(RowIcon::info, settings_text::remindersUnavailableTitle(),
            settings_text::remindersUnavailableSubtitle(), false);
    }

    heading(QStringLiteral("Sync"));
    m_sync = row(RowIcon::cloudSync, QString(), QString(), true);
    m_sync->setOnTap([this] { push(Destinations::of(this).sync); });

    heading(QStringLiteral("Security"));
    // Added without a test for a lock, as the tiles hide themselves when there is none.
    list->addWidget(new AppLockTiles(host));
    SettingsRow* integrations =
        row(RowIcon::calendar, QStringLiteral("Calendar and integrations"),
            QStringLiteral("Google Calendar, a calendar link, API access and webhooks"), true);
    integrations->setOnTap([this] { push(Destinations::of(this).integrations); });

    heading(QStringLiteral("Backup"));
    list->addWidget(new AutoBackupTiles(host));
    SettingsRow* exportRow = row(RowIcon::upload, QStringLiteral("Export backup"),
                                 QStringLiteral("Saves everything to a JSON file you choose."), false);
    // The flow starts inside the function given to guarded(), so its future is handed over there
    // and not dropped in the tap handler.
    exportRow->setOnTap([this] { guarded(this, [this] { return exportBackup(this); }); });
    SettingsRow* restoreRow =
        row(RowIcon::download, QStringLiteral("Restore from backup"),
            QStringLiteral("Works with Vemra (Kelvarin 2.0) backups and Kelvarin 1.0 backups."), false);
    restoreRow->setOnTap([this] { guarded(this, [this] { return restoreBackup(this); }); });

    heading(QStringLiteral("Your data"));
    list->addWidget(new StorageTiles(host));
    SettingsRow* deleteRow = row(
        RowIcon::deleteAll, QStringLiteral("Delete all my data"),
        QStringLiteral("Removes every task and setting from this device (and the server, if you choose)."),
        false);
    // Names a colour of the scheme instead of giving a fixed one, so the row can follow a change
    // of theme.
    deleteRow->setAccent(&ColorScheme::error);
    // Replaces the name "settingsRow" from the row's constructor, so a lookup by that name does
    // not find this row.
    deleteRow->setObjectName(QStringLiteral("deleteAllRow"));
    deleteRow->setOnTap([this] { guarded(this, [this] { return deleteEverything(this); }); });

    heading(QStringLiteral("Help"));
    SettingsRow* help = row(RowIcon::help, QStringLiteral("Quick Add, repeats and filters"), QString(), true);
    help->setOnTap([this] { push(Destinations::of(this).help); });

    heading(QStringLiteral("About"));
    row(RowIcon::none, QStringLiteral("Vemra"),
        QStringLiteral(
            "Your tasks are stored on this device. Export a backup before uninstalling or changing "
            "phones. No analytics or ads. Sync is optional and goes only to a server you run; family "
            "sharing arrives in a later release."),
        false);
    // Takes up the height left over when the window is taller than the rows, which would otherwise
    // be spread out.
    list->addStretch(1);

    // Connected before the first render(). The sync service has a signal of its own and may be
    // absent, so it is connected separately.
    followCatalog(this, [this] { render(); });
    if (catalog.sync)
        connect(catalog.sync, &SyncService::changed, this, &SettingsScreen::render);
    render();
}

// Reads everything again instead of tracking what changed. It can run at any time after
// construction and writes no setting itself.
void SettingsScreen::render() {
    Catalog& c = AppScope::of(this);
    m_theme->setCurrent(themeIndex(c.themeMode()));
    m_karma->setOn(c.karmaEnabled());
    // The goals belong to Karma, so their row goes when it is off; its texts are still set and are
    // right when it returns.
    m_goals->setVisible(c.karmaEnabled());
    m_goals->setTitle(settings_text::dailyGoalTitle(c.dailyGoal()));
    m_goals->setSubtitle(settings_text::weeklyGoalSubtitle(c.weeklyGoal()));
    m_clock->setOn(c.use24h());
    m_weekStart->setSubtitle(settings_text::weekdayName(c.weekStart()));
    m_autoReminder->setSubtitle(settings_text::autoReminderSubtitle(c.autoReminder()));
    m_digest->setOn(c.digestTime().has_value());
    m_digest->setSubtitle(settings_text::digestSubtitle(c.digestTime(), c.use24h()));
    m_digestTime->setVisible(c.digestTime().has_value());
    // The time may be dereferenced only when there is one. Without a digest the old text stays in
    // the row, which the line above has hidden.
    if (c.digestTime())
        m_digestTime->setTrailingText(formatTime(*c.digestTime(), c.use24h()));
    const settings_text::SyncRow sync = settings_text::syncRow(settings_text::syncFactsOf(c.sync));
    m_sync->setTitle(sync.title);
    m_sync->setSubtitle(sync.subtitle);
    // The icon is set on each pass, in both directions, so a crossed-out cloud goes away once the
    // facts allow it.
    m_sync->setIcon(sync.crossedOut ? RowIcon::cloudOff : RowIcon::cloudSync);
}

// Changes no widget: the row follows when the new value arrives through the Catalog.
void SettingsScreen::write(QLatin1StringView key, const QString& value) {
    // A failed settings write is not caught here.
    (void)AppScope::repoOf(this).setSetting(QString(key), value);
}

// Does nothing when the screen is in no stack or the destination is an empty function. The page is
// passed as a function that makes it, so nothing is built for a tap that leads nowhere.
void SettingsScreen::push(const std::function<QWidget*(QWidget*)>& page) {
    if (NavStack* stack = NavStack::nearest(this); stack && page)
        stack->push(page);
}

// The numbers count weekdays from Monday as 1, as Qt does, so choosing Saturday stores "6".
// Closing the list gives no value and writes nothing.
void SettingsScreen::pickWeekStart() {
    const QList<QPair<int, QString>> options = {
        {1, QStringLiteral("Monday")}, {6, QStringLiteral("Saturday")}, {7, QStringLiteral("Sunday")}};
    QPointer<SettingsScreen> self(this);
    // The pointer is captured by the continuation, so the repository has to outlive the open list.
    Repo* repo = &AppScope::repoOf(this);
    pickFromList<int>(this, QStringLiteral("Week starts on"), options, AppScope::of(this).weekStart())
        .then(this, [repo](const std::optional<int>& day) {
            if (day)
                (void)repo->setSetting(QString(settings::keys::weekStart), QString::number(*day));
        });
}

// The first text of each pair is exactly what gets stored. "off" and "0" differ: the first means
// no reminder, the second one at the due time.
void SettingsScreen::pickAutoReminder() {
    const QList<QPair<QString, QString>> options = {
        {QStringLiteral("off"), QStringLiteral("Off")},
        {QStringLiteral("0"), QStringLiteral("When due")},
        {QStringLiteral("10"), QStringLiteral("10 minutes before")},
        {QStringLiteral("30"), QStringLiteral("30 minutes before")},
        {QStringLiteral("60"), QStringLiteral("1 hour before")}};
    const std::optional<int> current = AppScope::of(this).autoReminder();
    // Turns the current value into one of the keys above: none becomes "off", 10 becomes "10". A
    // value outside the list, such as 15, matches no entry.
    const QString selected = current ? QString::number(*current) : QStringLiteral("off");
    Repo* repo = &AppScope::repoOf(this);
    pickFromList<QString>(this, QStringLiteral("Automatic reminder"), options, selected)
        .then(this, [repo](const std::optional<QString>& value) {
            if (value)
                (void)repo->setSetting(QString(settings::keys::autoReminder), *value);
        });
}

// Turning off writes at once. Turning on writes only after a time was picked, so closing the
// picker leaves the digest off and the switch as it was.
void SettingsScreen::toggleDigest(bool on) {
    Catalog& c = AppScope::of(this);
    // The switch shows the stored state until the write comes back through the Catalog.
    m_digest->setOn(c.digestTime().has_value());
    if (!on) {
        // The digest is cleared by storing the word "off", not by removing the key.
        write(settings::keys::digestTime, QStringLiteral("off"));
        return;
    }
    Repo* repo = &c.repo();
    // The picker counts in minutes since midnight and opens at 8 * 60 = 480, which is 08:00. If
    // that is accepted, clockText() stores "08:00".
    pickTimeOfDay(this, 8 * 60, c.use24h()).then(this, [repo](const std::optional<int>& minutes) {
        if (minutes)
            (void)repo->setSetting(QString(settings::keys::digestTime), clockText(*minutes));
    });
}

void SettingsScreen::pickDigestTime() {
    Catalog& c = AppScope::of(this);
    // The picker starts from the stored time, so there must be one. The row is hidden without a
    // digest, but tap() does not look at visibility.
    if (!c.digestTime())
        return;
    Repo* repo = &c.repo();
    // Opens at the current time: with 450 stored it starts at 07:30. The clock setting affects
    // only the picker, not the text that is written.
    pickTimeOfDay(this, *c.digestTime(), c.use24h()).then(this, [repo](const std::optional<int>& minutes) {
        if (minutes)
            (void)repo->setSetting(QString(settings::keys::digestTime), clockText(*minutes));
    });
}

} // namespace kelvarin
