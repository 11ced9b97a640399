/*
 * Creates the login autostart entry and keeps it pointing at the running executable. The wanted
 * text is derived from the launcher entry's text, and an existing file is merged with it line by
 * line, so the user's own lines survive. Two files carry the state between runs: an entry on disk
 * is updated in place, a marker without an entry means leave it alone, and neither means a first
 * run that must write both. Failures are logged and reported as an outcome.
 */
#include "platform/autostart_entry.h"

#include "platform/windows_shortcut.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace kelvarin {

namespace {

const QString kMainGroup = QStringLiteral("[Desktop Entry]");

void logFailure(const QString& text) {
    qDebug().noquote() << QStringLiteral("Could not keep the autostart entry: ") + text;
}

// The key of a "Key=Value" line, spaces around it dropped; empty for any other line.
QString keyOf(const QString& line) {
    // Splits at the first equals sign, so "Exec=app --mode=x" still yields "Exec".
    const qsizetype equals = line.indexOf(u'=');
    return equals < 0 ? QString() : line.left(equals).trimmed();
}

// The whole line of `key` in our own text (one line per key).
QString lineOf(const QString& text, const QString& key) {
    for (const QString& line : text.split(u'\n'))
        if (keyOf(line) == key)
            return line;
    return QString();
}

bool writeFile(const QString& path, const QByteArray& content) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        logFailure(QStringLiteral("could not create the folder of ") + path);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves the previous entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) < 0 || !file.commit()) {
        logFailure(QStringLiteral("could not write ") + path + QStringLiteral(": ") + file.errorString());
        return false;
    }
    return true;
}

} // namespace

QString autostartEntryText(const QString& executable) {
    QString text = desktopEntryText(executable);
    const QString exec = lineOf(text, QStringLiteral("Exec"));
    // The flag goes at the end of the command: "Exec=X" becomes "Exec=X --background".
    text.replace(exec, exec + u' ' + QLatin1String(backgroundFlag));
    return text + QStringLiteral("X-GNOME-Autostart-enabled=true\n");
}

QString updatedAutostartEntry(const QString& current, const QString& executable) {
    const QString ours = autostartEntryText(executable);
    const QString exec = lineOf(ours, QStringLiteral("Exec"));
    const QString path = lineOf(ours, QStringLiteral("Path"));
    QStringList lines = current.split(u'\n');
    qsizetype header = -1;
    bool inMain = false;
    bool sawExec = false;
    bool sawPath = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.startsWith(u'[')) {
            // Other groups, such as desktop actions, may have Exec keys of their own; lines
            // outside the main group are left untouched.
            inMain = trimmed == kMainGroup;
            if (inMain && header < 0)
                header = i;
            continue;
        }
        if (!inMain)
            continue;
        const QString key = keyOf(lines[i]);
        if (key == QLatin1String("Exec")) {
            lines[i] = exec;
            sawExec = true;
        } else if (key == QLatin1String("Path")) {
            lines[i] = path;
            sawPath = true;
        }
    }
    // Not a desktop entry at all: ours takes its place.
    if (header < 0)
        return ours;
    // Missing keys are added after the loop, so that its indexes stay valid. Both go directly
    // below the header, Path first, which leaves Exec above Path when both were absent.
    if (!sawPath)
        lines.insert(header + 1, path);
    if (!sawExec)
        lines.insert(header + 1, exec);
    // Splitting and joining on the same character gives back identical text when no line changed,
    // which the caller's comparison relies on.
    return lines.join(u'\n');
}

AutostartOutcome ensureAutostartEntry(const QString& entry, const QString& marker,
                                      const QString& executable) {
    if (QFileInfo::exists(entry)) {
        QFile file(entry);
        if (!file.open(QIODevice::ReadOnly)) {
            logFailure(QStringLiteral("could not read ") + entry + QStringLiteral(": ") + file.errorString());
            return AutostartOutcome::failed;
        }
        const QString current = QString::fromUtf8(file.readAll());
        file.close();
        // An entry made before the marker existed (or by hand) counts as made.
        if (!QFileInfo::exists(marker))
            writeFile(marker, entry.toUtf8());
        // A marker that could not be written is logged but does not affect the outcome here, which
        // depends on the entry alone.
        const QString updated = updatedAutostartEntry(current, executable);
        if (updated == current)
            return AutostartOutcome::current;
        return writeFile(entry, updated.toUtf8()) ? AutostartOutcome::updated : AutostartOutcome::failed;
    }
    if (QFileInfo::exists(marker))
        return AutostartOutcome::leftOff;
    if (!writeFile(entry, autostartEntryText(executable).toUtf8()))
        return AutostartOutcome::failed;
    // Without its marker the entry would come back once the user deletes it: take it back.
    if (!writeFile(marker, entry.toUtf8())) {
        QFile::remove(entry);
        return AutostartOutcome::failed;
    }
    return AutostartOutcome::written;
}

QString defaultAutostartEntry() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + QString::fromUtf16(app_identity::aumid) +
           QStringLiteral(".desktop");
}

QString defaultAutostartMarker() {
    return QFileInfo(WindowsShortcut::defaultMarker()).absolutePath() + QStringLiteral("/autostart-made.txt");
}

} // namespace kelvarin
