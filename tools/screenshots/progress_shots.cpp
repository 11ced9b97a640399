/*
 * Makes the progress and celebration shots. The progress pages do not use the demo database: they
 * show a World, a second database in a temporary folder with a year of generated completions. It
 * is built on first use, shared by the progress shots, and dropped by endProgressShots(), which
 * must wait until no page refers to it. The ready checks also put the page in its final state,
 * because its content exists only by then.
 */
#include "progress_shots.h"

#include "event_wait.h"

#include "data/database.h"
#include "data/repository/repo.h"
#include "data/repository/settings.h"
#include "ui/settings/celebration_host.h"
#include "ui/settings/progress_screen.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/state/app_scope.h"
#include "ui/state/catalog.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <memory>
#include <stdexcept>

namespace kelvarin::shots {

namespace {

// Completions on the day `back` days before the demo day: more on weekdays and in later
// months, few at weekends (the days off), and the goal met on each of the last workdays.
int completionsOn(int back, const QDate& day) {
    // Unsigned multiplication wraps, which is well defined, so a day gets the same scattered value
    // in every run. The branches below read different bits of it.
    const quint32 h = quint32(back + 11) * 2654435761u;
    if (back == 0)
        return 3;
    // Days 6 and 7 are Saturday and Sunday, the same days World stores as days off. About one in
    // three gets a single completion.
    if (day.dayOfWeek() >= 6)
        return int((h >> 13) % 3) == 0 ? 1 : 0;
    // Gives 5 to 8, never under the daily goal of 5 that World sets.
    if (back <= 12)
        return 5 + int((h >> 11) % 4);
    // Integer division makes three levels: 3 up to 121 days back, 2 up to 243 and 1 before that.
    // With the 0 to 3 added below, a workday has between 1 and 6.
    const int ramp = 1 + (3 * (365 - back)) / 365;
    return ramp + int((h >> 9) % 4);
}

// Owns the whole chain from folder to catalog. Each part is built on the one before it, and the
// constructor returns only when the catalog has loaded.
struct World {
    World() {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder for the progress shots");
        db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("progress.sqlite")));
        repo = std::make_unique<Repo>(*db);
        await(db->ensureInbox());
        await(repo->setSetting(QString(settings::keys::dailyGoal), QStringLiteral("5")));
        await(repo->setSetting(QString(settings::keys::weeklyGoal), QStringLiteral("20")));
        await(repo->setSetting(QString(settings::keys::daysOff), QStringLiteral("6,7")));
        QStringList tasks;
        for (int priority = 1; priority <= 4; ++priority) {
            NewTask args;
            args.priority = priority;
            tasks.append(await(repo->addTask(QStringLiteral("Routine ") + QString::number(priority), args)));
        }
        const QDateTime now = demoNow();
        // Writes the rows directly, since they need times in the past, and in one transaction
        // instead of one for each row.
        await(db->transaction([tasks, now](Connection& c) {
            int serial = 0;
            for (int back = 0; back < 365; ++back) {
                const QDate day = now.date().addDays(-back);
                const int count = completionsOn(back, day);
                for (int i = 0; i < count; ++i) {
                    // Spreads a day's completions: the first is at 8:00, the second at 9:17, the
                    // third at 10:34. The remainders keep hour and minute valid for any count.
                    const QDateTime at(day, QTime(8 + i % 10, (i * 17) % 60), now.timeZone());
                    ++serial;
                    // The serial runs on across days, which keeps the ids unique and deals the
                    // completions to the four tasks in turn.
                    c.execute(QStringLiteral(
                                  "INSERT INTO completions (id, task_id, completed_at) VALUES (?, ?, ?)"),
                              QStringLiteral("done-%1").arg(serial), tasks[serial % tasks.size()],
                              at.toSecsSinceEpoch());
                }
            }
        }));
        catalog = std::make_unique<Catalog>(*repo);
        if (!waitUntil([&] { return catalog->inbox().has_value() && catalog->daysOff().size() == 2; }))
            throw std::runtime_error("the progress world did not load");
    }

    // Takes the parts down in reverse: the catalog uses the repo, and the repo uses the database.
    // The folder is declared first and so is removed last, after the database in it is closed.
    ~World() {
        catalog.reset();
        repo.reset();
        db.reset();
    }

    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<Repo> repo;
    std::unique_ptr<Catalog> catalog;
};

// Holds the pointer and not the World itself, so that it can be dropped before the program ends.
std::unique_ptr<World>& theWorld() {
    static std::unique_ptr<World> w;
    return w;
}

World& world() {
    if (!theWorld())
        theWorld() = std::make_unique<World>();
    return *theWorld();
}

// A page that carries the progress world's scope above the screen it holds.
class WorldPage : public QWidget {
public:
    WorldPage(QWidget* parent, World& w)
        : QWidget(parent) {
        // The scope is in place before the screen is created, and it points at this world instead
        // of the app's own data.
        new AppScope(this, *w.catalog, *w.repo);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ProgressScreen(this));
    }
};

// The pushed page is the WorldPage, so the screen is looked up inside it. Null until the screen
// has content.
ProgressScreen* progressShown(const Stage& s) {
    auto* screen = s.page() ? s.page()->findChild<ProgressScreen*>() : nullptr;
    return screen && screen->content() ? screen : nullptr;
}

void openProgress(const Stage& s) {
    s.push([](QWidget* parent) { return new WorldPage(parent, world()); });
}

Shot progressShot(const QString& name, progress_ui::Range range) {
    return {name, openProgress, [range](const Stage& s) {
                ProgressScreen* screen = progressShown(s);
                if (screen)
                    screen->setRange(range);
                return screen != nullptr;
            }};
}

} // namespace

QList<Shot> progressShots() {
    return {
        progressShot(QStringLiteral("progress-days"), progress_ui::Range::days),
        progressShot(QStringLiteral("progress-weeks"), progress_ui::Range::weeks),
        progressShot(QStringLiteral("progress-months"), progress_ui::Range::months),
        // The goal settings, with the karma rules unfolded.
        {QStringLiteral("progress-end"), openProgress,
         [](const Stage& s) {
             ProgressScreen* screen = progressShown(s);
             if (!screen)
                 return false;
             // Clicks only while folded, as another click on a later check would fold it again.
             if (!screen->karmaHelp()->unfolded())
                 screen->karmaHelp()->header()->click();
             // Lets the unfolded text be laid out first, or the scroll bars' maximum would still
             // be the old one.
             settle(50);
             for (auto* area : screen->findChildren<QScrollArea*>())
                 area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
             return true;
         }},
        // A frame a third of the way through, over the Today list.
        {QStringLiteral("celebration"), [](const Stage& s) { s.route(QStringLiteral("today")); },
         [](const Stage& s) {
             auto* host = s.app.celebrationLayer()->findChild<CelebrationHost*>();
             if (!host)
                 throw std::runtime_error("the celebration layer holds no celebration host");
             host->play();
             // Paused and set to a fixed time, so the picture does not depend on how fast the
             // machine is.
             host->animation()->pause();
             host->animation()->setCurrentTime(CelebrationHost::kDurationMs / 3);
             return true;
         }},
    };
}

void endProgressShots() {
    theWorld().reset();
}

} // namespace kelvarin::shots
