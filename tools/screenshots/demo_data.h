// The demo database the screenshots show: a few projects with sections and colours,
// nested and archived projects, labels, saved filters, and tasks in every state, written
// through the repository under a clock that steps one minute per write, so that every
// run stores the same rows in the same order.
#pragma once

#include <QDateTime>
#include <QString>

namespace kelvarin {

class AttachmentStore;
class Repo;

namespace shots {

// The moment every screen is rendered at: a Wednesday morning, UTC.
[[nodiscard]] QDateTime demoNow();

// The rows the shot table reaches for.
struct DemoIds {
    QString work;         // a project with sections, notes and a favourite heart
    QString home;         // a project with a sub-project
    QString garden;       // the sub-project of home
    QString archived;     // an archived project
    QString personal;     // where the tasks without a place go, so that the Inbox stays empty
    QString errands;      // a label
    QString urgentFilter; // a saved filter with one list
    QString splitFilter;  // a saved filter with two lists
    QString brokenFilter; // a saved filter naming a deleted project
    QString plainTask;    // a task with nothing but a title and a date
    QString richTask;     // a task with sub-tasks, comments and reactions
    QString subtask;      // one of the rich task's sub-tasks
    QString sharedTask;   // a task in a shared project, assigned, discussed by its members
    QString dueToday;     // two tasks due today, picked in the selection shot
    QString dueTodayToo;
    QString photo;     // an attachment on the rich task's discussion
    QString photoFile; // a picture file standing for its content
};

// Seeds an empty database and draws the attachment's picture into `folder`, stored in
// `store` as the photo's content; throws the repository's error when a write fails.
[[nodiscard]] DemoIds seedDemo(Repo& repo, AttachmentStore& store, const QString& folder);

} // namespace shots
} // namespace kelvarin
