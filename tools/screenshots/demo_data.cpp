/*
 * Fills an empty database with the demo rows and returns the ids that the shots need. Seeder pins
 * the clock before a write and blocks on its future, so the rows are stored one after another at
 * fixed times. The order matters: an id returned by one write is passed to later ones, as project
 * to section and task to sub-task. Nearly all rows go through the repository; the shared project's
 * membership is inserted with SQL. The last writes use moments of the demo morning itself, and
 * then the pinned clock is let go.
 */
#include "demo_data.h"

#include "event_wait.h"

#include "core/clock.h"
#include "data/database.h"
#include "data/repository/repo.h"
#include "data/repository/settings.h"
#include "data/sql.h"
#include "platform/attachment_store.h"

#include <QColor>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTime>
#include <QTimeZone>

#include <stdexcept>

namespace kelvarin::shots {

namespace {

// Each write happens one minute after the one before, over the ten days before `demoNow`,
// so creation times (and the orders that break ties by them) are the same on every run.
class Seeder {
public:
    explicit Seeder(Repo& repo)
        : repo(repo) {}

    // Blocks until the write is finished and rethrows its failure. The repository call in the
    // argument has already started when this body runs, so step() has to come before the whole
    // statement and could not be moved in here.
    template <class T> T write(QFuture<T> future) { return await(std::move(future)); }
    // Moves the pinned clock on by a minute; called before every write.
    Seeder& step() {
        // The moment is computed now and captured by value, so the clock stands still until the
        // next step() or at(). The first step gives the base itself, 22 February 10:30, the second
        // 10:31 and so on.
        Clock::setSource([at = m_base.addSecs(60 * m_steps)] { return at; });
        ++m_steps;
        return *this;
    }
    // Pins the clock at `at` for the writes that follow (completions, trash times).
    void at(const QDateTime& moment) {
        // Leaves the step counter alone: the next step() returns to the minute series in February,
        // whatever moment was pinned here.
        Clock::setSource([moment] { return moment; });
    }

    Repo& repo;

private:
    // Ten days before 4 March 2026, 10:30, which is 22 February at the same time of day.
    QDateTime m_base = demoNow().addDays(-10);
    int m_steps = 0;
};

// Counts from the demo day and not from the real one: -2 gives "2026-03-02" and 9 gives
// "2026-03-13".
QString isoDay(int daysFromToday) {
    return demoNow().date().addDays(daysFromToday).toString(Qt::ISODate);
}

} // namespace

QDateTime demoNow() {
    // The date and time are read in the system's zone, so this is the same instant in every run
    // only while the process zone is pinned.
    return QDateTime(QDate(2026, 3, 4), QTime(10, 30), QTimeZone::systemTimeZone());
}

DemoIds seedDemo(Repo& repo, AttachmentStore& store, const QString& folder) {
    Seeder s(repo);
    DemoIds ids;
    // Takes its own step, so calls of task() need no s.step() before them, unlike direct
    // repository writes.
    auto task = [&](const QString& title, NewTask args = {}) {
        s.step();
        return s.write(repo.addTask(title, args));
    };

    s.step();
    s.write(repo.setSetting(settings::keys::dailyGoal, QStringLiteral("5")));
    s.step();
    // The shared project's member list below uses this same id for the user, and the identity is
    // switched back to it after the others have spoken.
    s.write(repo.setMe(QStringLiteral("user-me")));
    s.step();
    s.write(repo.setSetting(settings::keys::recentSearches,
                            QStringLiteral(R"(["invoice","p1 & overdue","groceries"])")));

    // Projects: Work with sections and notes, Home with a nested Garden, an archived one.
    s.step();
    ids.work = s.write(repo.createProject(QStringLiteral("Work"), 0xFF4180FF));
    s.step();
    s.write(repo.updateProject(ids.work, ProjectEdit{.isFavorite = true}));
    s.step();
    const QString planning = s.write(repo.createSection(ids.work, QStringLiteral("Planning")));
    s.step();
    const QString review = s.write(repo.createSection(ids.work, QStringLiteral("In review")));
    s.step();
    ids.home = s.write(repo.createProject(QStringLiteral("Home"), 0xFF65A33A));
    s.step();
    // The fourth argument is the parent, so Home has to exist before Garden, and likewise before
    // Shed further down.
    ids.garden = s.write(repo.createProject(QStringLiteral("Garden"), 0xFFC77100, ids.home));
    s.step();
    const QString reading = s.write(repo.createProject(QStringLiteral("Reading list"), 0xFF692EC2));
    s.step();
    ids.personal = s.write(repo.createProject(QStringLiteral("Personal"), 0xFF148FAD));
    s.step();
    // Archived by the next write and not at creation; a task is still added to it later.
    ids.archived = s.write(repo.createProject(QStringLiteral("Conference 2025"), 0xFFB8255F));
    s.step();
    s.write(repo.updateProject(ids.archived, ProjectEdit{.isArchived = true}));
    s.step();
    // Lives only until the end of the seeding: a filter names it and a task is put in it before it
    // is deleted.
    const QString shed = s.write(repo.createProject(QStringLiteral("Shed"), 0xFF6A6A6A, ids.home));

    s.step();
    s.write(repo.addProjectComment(ids.work, QStringLiteral("Quarterly goals live in the shared drive.")));
    s.step();
    s.write(repo.addProjectComment(ids.work, QStringLiteral("Stand-up moves to 9:30 from next week.")));

    // Labels and saved filters; the one over Shed stops compiling once Shed is deleted.
    s.step();
    ids.errands = s.write(repo.createLabel(QStringLiteral("errands")));
    s.step();
    const QString calls = s.write(repo.createLabel(QStringLiteral("calls")));
    s.step();
    s.write(repo.updateLabel(calls, LabelEdit{.isFavorite = true}));
    s.step();
    const QString waiting = s.write(repo.createLabel(QStringLiteral("waiting")));
    s.step();
    ids.urgentFilter = s.write(
        repo.createFilter(0xFFDC4C3E, QStringLiteral("Urgent"), QStringLiteral("(today | overdue) & p1")));
    s.step();
    // The comma separates two queries, which gives this filter two lists where the one above has a
    // single list.
    ids.splitFilter = s.write(
        repo.createFilter(0xFF148FAD, QStringLiteral("Work and errands"), QStringLiteral("#Work, %errands")));
    s.step();
    ids.brokenFilter = s.write(
        repo.createFilter(0xFF949C31, QStringLiteral("Shed jobs"), QStringLiteral("#Shed & !subtask")));

    // Today: overdue, due now and later today; then the coming days.
    task(QStringLiteral("Send the invoice to Brightline"),
         {.projectId = ids.work, .sectionId = review, .priority = 1, .dueDate = isoDay(-2)});
    task(QStringLiteral("Renew the parking permit"),
         {.projectId = ids.personal, .priority = 2, .dueDate = isoDay(-1), .labelIds = {ids.errands}});
    // Runs from 14:00 to 14:45, which makes it one half of the overlapping pair in the calendar.
    ids.dueToday =
        task(QStringLiteral("Prepare the sprint review slides"), {.projectId = ids.work,
                                                                  .sectionId = planning,
                                                                  .priority = 1,
                                                                  .dueDate = isoDay(0),
                                                                  .dueTime = QStringLiteral("14:00"),
                                                                  .durationMinutes = 45,
                                                                  .reminders = {ReminderSpec::before(30)}});
    ids.dueTodayToo = task(QStringLiteral("Call the plumber about the boiler"),
                           {.projectId = ids.home, .priority = 3, .dueDate = isoDay(0), .labelIds = {calls}});
    ids.plainTask =
        task(QStringLiteral("Water the tomato seedlings"),
             {.projectId = ids.garden, .dueDate = isoDay(0), .recurrence = QStringLiteral("every day")});
    // Its id has to be known before the sub-tasks, comments and attachments below can be hung on
    // it.
    ids.richTask = task(QStringLiteral("Plan the team offsite"),
                        {.projectId = ids.work,
                         .sectionId = planning,
                         .priority = 2,
                         .description = QStringLiteral("Two days in May, somewhere reachable by train.\n"
                                                       "Budget is in the planning sheet."),
                         .dueDate = isoDay(2),
                         .deadline = isoDay(9),
                         .labelIds = {waiting}});
    // Sub-tasks are given only their parent and no project or section of their own.
    ids.subtask =
        task(QStringLiteral("Shortlist three venues"), {.parentId = ids.richTask, .dueDate = isoDay(1)});
    const QString agenda = task(QStringLiteral("Draft the agenda"), {.parentId = ids.richTask});
    task(QStringLiteral("Ask finance about the travel budget"), {.parentId = ids.richTask, .priority = 2});
    // Leaves the rich task with one finished sub-task beside two open ones. This step is explicit
    // because completeTask() does not go through task().
    s.step();
    (void)s.write(repo.completeTask(agenda));

    task(QStringLiteral("Buy compost and seed trays"),
         {.projectId = ids.garden, .dueDate = isoDay(1), .labelIds = {ids.errands}});
    task(QStringLiteral("Write the quarterly report"),
         {.projectId = ids.work, .sectionId = planning, .priority = 2, .dueDate = isoDay(3)});
    task(QStringLiteral("Dentist appointment"),
         {.projectId = ids.personal, .dueDate = isoDay(5), .dueTime = QStringLiteral("08:15")});
    // Timed tasks of today and tomorrow for the calendar's grid, two of them side by side.
    task(QStringLiteral("Stand-up with the design team"), {.projectId = ids.work,
                                                           .dueDate = isoDay(0),
                                                           .dueTime = QStringLiteral("09:00"),
                                                           .durationMinutes = 30});
    task(QStringLiteral("Interview for the designer role"), {.projectId = ids.work,
                                                             .dueDate = isoDay(0),
                                                             .dueTime = QStringLiteral("11:00"),
                                                             .durationMinutes = 90});
    // Starts at 14:30, while the sprint slides still run until 14:45, so these two share a quarter
    // of an hour and have to be drawn side by side. The other timed tasks of today, 9:00 to 9:30
    // and 11:00 to 12:30, overlap nothing.
    task(QStringLiteral("Review the travel budget"), {.projectId = ids.personal,
                                                      .dueDate = isoDay(0),
                                                      .dueTime = QStringLiteral("14:30"),
                                                      .durationMinutes = 30});
    task(QStringLiteral("Lunch with Priya"), {.projectId = ids.personal,
                                              .dueDate = isoDay(1),
                                              .dueTime = QStringLiteral("12:30"),
                                              .durationMinutes = 60});
    task(QStringLiteral("Seed the lettuce bed"), {.projectId = ids.garden,
                                                  .dueDate = isoDay(1),
                                                  .dueTime = QStringLiteral("16:00"),
                                                  .durationMinutes = 45});
    // From here to the conference flights the tasks have no due date, so they show up in projects,
    // labels and filters but not among the dated ones.
    task(QStringLiteral("Pick up the dry cleaning"), {.projectId = ids.home, .labelIds = {ids.errands}});
    task(QStringLiteral("Review the pull request for the exporter"),
         {.projectId = ids.work, .sectionId = review, .priority = 3, .labelIds = {waiting}});
    task(QStringLiteral("Update the onboarding checklist"), {.projectId = ids.work});
    task(QStringLiteral("The Left Hand of Darkness"), {.projectId = reading});
    task(QStringLiteral("Fix the shed door hinge"), {.projectId = shed});
    task(QStringLiteral("Book flights for the conference"), {.projectId = ids.archived});

    // The discussion on the rich task, with reactions.
    s.step();
    const QString first = s.write(repo.addComment(
        ids.richTask, QStringLiteral("Two venues replied already; both have rooms for twelve.")));
    s.step();
    s.write(
        repo.addComment(ids.richTask, QStringLiteral("Train tickets are cheaper if we book before Friday.")));
    s.step();
    // Reactions are chosen by their position in the offered list, here the first and the third, so
    // the demo follows that list when it changes.
    s.write(repo.toggleReaction(first, offeredReactions().value(0)));
    s.step();
    s.write(repo.toggleReaction(first, offeredReactions().value(2)));

    // A photo of a whiteboard, drawn rather than shipped.
    QImage picture(960, 640, QImage::Format_RGB32);
    // A QImage made from a size holds uninitialised pixels, so the whole area has to be painted
    // before anything is drawn on it.
    picture.fill(QColor(0xF4, 0xF1, 0xEA));
    {
        // The inner block destroys the painter, which ends the painting before the image is saved
        // below.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor inks[] = {QColor(0x1F, 0x5F, 0xBF), QColor(0xC0, 0x39, 0x2B), QColor(0x27, 0x8E, 0x4B)};
        // Three boxes 220 wide, 280 apart: they start at 80, 360 and 640, so the last ends at 860
        // inside the 960 wide picture. Each line drops from the middle of its box, for the first
        // at 80 + 110 = 190, from the lower edge at 120 + 150 = 270.
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(inks[i], 10, Qt::SolidLine, Qt::RoundCap));
            p.drawRoundedRect(QRectF(80 + 280 * i, 120, 220, 150), 24, 24);
            p.drawLine(QPointF(190 + 280 * i, 270), QPointF(190 + 280 * i, 420));
        }
        p.setPen(QPen(QColor(0x33, 0x33, 0x33), 8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(120, 500), QPointF(840, 500));
    }
    // The path is handed back in the ids as well, so the file has to stay in the folder after the
    // seeding.
    ids.photoFile = QDir(folder).filePath(QStringLiteral("whiteboard.png"));
    // save() reports failure only by its result, so it is turned into an exception before the
    // store is asked to attach the file.
    if (!picture.save(ids.photoFile, "PNG"))
        throw std::runtime_error("the demo picture could not be written");
    s.step();
    ids.photo = s.write(store.attachFile(ids.richTask, ids.photoFile, QStringLiteral("whiteboard.png"),
                                         QStringLiteral("image/png"),
                                         QStringLiteral("The venue shortlist from today")))
                    .id;
    // A file another device added and uploaded, not fetched here yet.
    s.step();
    // Only a row with name, type and size is written; no file is given to the store, unlike for
    // the photo above.
    const AttachmentComment quotes = s.write(repo.addAttachmentComment(
        ids.richTask, std::nullopt, QStringLiteral("venue-quotes.pdf"), QStringLiteral("0").repeated(64),
        QStringLiteral("application/pdf"), 284160));
    s.step();
    // Takes the attachment's own id from the returned value, not the id of the comment that
    // carries it.
    s.write(repo.markUploaded(quotes.attachmentId));

    // A project shared with two members, as the sync engine stores it, and a task there that
    // Sam assigned to the user and that all three discussed.
    s.step();
    const QString club = s.write(repo.createProject(QStringLiteral("Book club"), 0xFFAF38EB));
    // No step() here: the statement sets no time column. The project id is captured by value
    // because the lambda is handed to the database to run.
    s.write(repo.db.run([club](Connection& c) {
        c.prepare(QStringLiteral("INSERT INTO shared_projects (project_id, owner_id, my_role, members_json) "
                                 "VALUES (?, 'user-sam', 'member', ?)"),
                  Announce::No)
            .bindList({club, QStringLiteral(R"([{"id":"user-sam","name":"Sam","role":"owner"},)"
                                            R"({"id":"user-me","name":"Robin","role":"member"},)"
                                            R"({"id":"user-alex","name":"Alex","role":"member"}])")})
            .execute();
    }));
    // The insert was prepared with Announce::No, so the change is announced by hand, and only
    // after the write has finished, when readers can find the row.
    repo.db.announce({QStringLiteral("shared_projects")});
    ids.sharedTask = task(QStringLiteral("Pick the book for April"),
                          {.projectId = club, .dueDate = isoDay(6), .dueTime = QStringLiteral("19:00")});
    s.step();
    // The next writes are made as Sam. The identity is a stored setting and stays until the next
    // setMe(), so each change of speaker has to come before that member's writes.
    s.write(repo.setMe(QStringLiteral("user-sam")));
    s.step();
    s.write(repo.assignTask(ids.sharedTask, QStringLiteral("user-me")));
    const QString proposal = s.write(repo.addComment(
        ids.sharedTask, QStringLiteral("Shortlist: The Dispossessed, Piranesi, Station Eleven.")));
    s.step();
    s.write(repo.toggleReaction(proposal, offeredReactions().value(1)));
    s.step();
    s.write(repo.setMe(QStringLiteral("user-alex")));
    s.step();
    s.write(repo.addComment(ids.sharedTask, QStringLiteral("Piranesi gets my vote.")));
    s.step();
    // The same reaction on the same comment as Sam's, now under Alex's id; the user's own reaction
    // below is a different one.
    s.write(repo.toggleReaction(proposal, offeredReactions().value(1)));
    s.step();
    // Back to the user for good: the writes after this, and the finished database, belong to this
    // id.
    s.write(repo.setMe(QStringLiteral("user-me")));
    s.step();
    s.write(repo.toggleReaction(proposal, offeredReactions().value(0)));
    s.step();
    s.write(repo.addComment(ids.sharedTask, QStringLiteral("Piranesi it is, I'll tell the others.")));

    // A task finished this morning, one in the trash and a deleted project.
    const QString done =
        task(QStringLiteral("Reply to the landlord"), {.projectId = ids.home, .dueDate = isoDay(0)});
    // 9:30 on the demo day. It is pinned after the task was created, so creation keeps its time in
    // the February series and only the completion falls on this morning.
    s.at(demoNow().addSecs(-3600));
    (void)s.write(repo.completeTask(done));
    // Creating this task steps the clock back to February, so the deletion needs its own at()
    // afterwards, for 10:00.
    const QString trashed =
        task(QStringLiteral("Cancel the old gym membership"), {.projectId = ids.personal});
    s.at(demoNow().addSecs(-1800));
    (void)s.write(repo.deleteTask(trashed));
    // 10:10, the latest write of all. It comes last because the filter and the task that use Shed
    // had to be made while the project existed.
    s.at(demoNow().addSecs(-1200));
    (void)s.write(repo.deleteProject(shed, true));

    // An empty source takes the place of the last pinned moment, so that 10:10 does not stay in
    // force after the seeding.
    Clock::setSource({});
    return ids;
}

} // namespace kelvarin::shots
