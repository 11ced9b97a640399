// One app per database file. Two processes on one file would each see only their own
// writes (a watched query follows its own connection) and fail on each other's locks, so
// a start on a file that a running app holds hands its request over and ends. The
// running app listens on a local socket named after the file's canonical path, in the
// user's own runtime folder and reachable by that user only; another file is another
// name, so apps on different files run side by side. Starts whose runtime folders differ
// (a desktop session and a shell of another login) still meet at a lock on a file beside
// the database, or, where that folder keeps none (read-only, or the file is another user's),
// on one in a folder of the user's own: the second one leaves the file to the first. The socket is a plain
// stream socket of our own over the toolkit's core event loop, so that the check loads no network library.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QSocketNotifier;

namespace kelvarin {

class SingleInstance {
public:
    // The socket of the app that holds `databasePath` (which need not exist yet).
    [[nodiscard]] static QString serverName(const QString& databasePath);

    // Asks a running app of this database to take over (to show its window unless `raise`
    // is false); failing that, becomes the one that listens. `onRequest` runs on this thread
    // for every later start on the same file that asks for the window.
    SingleInstance(const QString& databasePath, std::function<void()> onRequest, bool raise = true);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when a running app took the request: this process has nothing more to do.
    [[nodiscard]] bool handedOver() const { return m_handedOver; }
    // After a hand-over: whether the running app confirmed it (a hung one does not).
    [[nodiscard]] bool answered() const { return m_answered; }
    // True while this process answers later starts.
    [[nodiscard]] bool listening() const;

private:
    bool listen(const QString& name);
    void acceptAll();
    void readFrom(QSocketNotifier* connection);
    void closeConnection(QSocketNotifier* connection);

    std::function<void()> m_onRequest;
    bool m_handedOver = false;
    bool m_answered = false;
    QString m_name;
    int m_listener = -1;
    // The lock beside the database file, held for the whole run.
    int m_claim = -1;
    // Parent of the notifiers, on the thread that made this object.
    std::unique_ptr<QObject> m_owner;
    std::vector<QSocketNotifier*> m_connections;
};

} // namespace kelvarin
