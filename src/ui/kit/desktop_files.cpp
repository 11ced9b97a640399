#include "ui/kit/desktop_files.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QMimeType>
#include <QProcess>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace kelvarin {

namespace {

// The longest file name the usual file systems take, in bytes of their encoding.
constexpr qsizetype kMaxFileNameBytes = 255;

// Icons and types from names alone. The toolkit's own provider reads the first bytes of
// every listed file to guess its type; closing what it opened drops every POSIX lock the
// process holds on that file, SQLite's on the database among them. Only a stat is made here.
class NameOnlyIcons final : public QAbstractFileIconProvider {
public:
    NameOnlyIcons() {
        // Made on the interface thread; the model asks from a thread of its own.
        QStyle* style = QApplication::style();
        m_folder = style->standardIcon(QStyle::SP_DirIcon);
        m_file = style->standardIcon(QStyle::SP_FileIcon);
        m_drive = style->standardIcon(QStyle::SP_DriveHDIcon);
        m_computer = style->standardIcon(QStyle::SP_ComputerIcon);
    }
    QIcon icon(IconType type) const override {
        switch (type) {
        case Computer:
            return m_computer;
        case Drive:
            return m_drive;
        case Folder:
        case Desktop:
        case Trashcan:
        case Network:
            return m_folder;
        case File:
            break;
        }
        return m_file;
    }
    QIcon icon(const QFileInfo& info) const override {
        if (info.isRoot())
            return m_drive;
        return info.isDir() ? m_folder : m_file;
    }
    QString type(const QFileInfo& info) const override {
        if (info.isDir())
            return QStringLiteral("Folder");
        // The bare name: the database never sees the file.
        const QMimeType mime =
            QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return mime.isDefault() ? QStringLiteral("File") : mime.comment();
    }

private:
    QIcon m_folder;
    QIcon m_file;
    QIcon m_drive;
    QIcon m_computer;
};

NameOnlyIcons& nameOnlyIcons() {
    static NameOnlyIcons icons;
    return icons;
}

std::function<void()>& afterDialogHook() {
    static std::function<void()> hook;
    return hook;
}

// Where the next dialog starts: where the last one was accepted, else the documents folder.
QString& lastFolder() {
    static QString folder;
    return folder;
}

// An empty folder of our own, where a dialog is made before it is pointed anywhere: the
// toolkit starts listing its first folder while it is made, before our provider is set.
QString emptyFolder() {
    static QTemporaryDir empty(QDir::tempPath() + QStringLiteral("/kelvarin-dialog-XXXXXX"));
    return empty.isValid() ? empty.path() : QDir::rootPath();
}

// An empty folder a dialog of this app was made over, of this run or an earlier one.
bool isEmptyFolder(const QString& path) {
    const QFileInfo info(path);
    return info.fileName().startsWith(QLatin1String("kelvarin-dialog-")) &&
           QDir(info.absolutePath()) == QDir(QDir::tempPath());
}

// The toolkit writes a dialog's history into the settings that every Qt program shares
// (QtProject.conf) when the dialog goes: the empty folder is no place the user visited.
void forgetEmptyFolder(QFileDialog* dialog) {
    QStringList history = dialog->history();
    if (history.removeIf(isEmptyFolder) > 0)
        dialog->setHistory(history);
}

// The toolkit's own file dialog (the desktop's native one would read the files in this
// process), listing by name only.
QFileDialog* newDialog(QWidget* parent, const QString& title, const QString& folder) {
    auto* dialog = new QFileDialog(parent, title, emptyFolder());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setIconProvider(&nameOnlyIcons());
    // A folder that is not there (a documents folder never made) would leave the dialog on the
    // empty one, for the user to see and the toolkit to record.
    dialog->setDirectory(QFileInfo(folder).isDir() ? folder : QDir::homePath());
    forgetEmptyFolder(dialog);
    return dialog;
}

// Qt's file dialog, opened with open(), never exec(): no nested event loop. `read` turns the
// accepted dialog into the answer.
template <class T>
QFuture<T> openDialog(QFileDialog* dialog, T cancelled, std::function<T(QFileDialog*)> read) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [promise, dialog, cancelled, read](int result) {
        const bool accepted = result == QDialog::Accepted;
        if (accepted)
            lastFolder() = dialog->directory().absolutePath();
        forgetEmptyFolder(dialog);
        promise->addResult(accepted ? read(dialog) : cancelled);
        promise->finish();
        if (afterDialogHook())
            afterDialogHook()();
    });
    dialog->open();
    return promise->future();
}

QWidget* windowOf(QWidget* context) {
    return context ? context->window() : nullptr;
}

std::optional<QString> firstSelected(QFileDialog* dialog) {
    const QStringList files = dialog->selectedFiles();
    return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
}

// The desktop's own: Qt's file dialogs, the MIME database of the desktop (xdg-mime) and
// the desktop's browser.
class SystemDesktopFiles : public DesktopFiles {
public:
    QFuture<QStringList> pickFiles(QWidget* context, const QString& title) override {
        auto* dialog = newDialog(windowOf(context), title, startFolder());
        dialog->setFileMode(QFileDialog::ExistingFiles);
        return openDialog<QStringList>(dialog, {}, [](QFileDialog* d) { return d->selectedFiles(); });
    }

    QFuture<std::optional<QString>> pickFile(QWidget* context, const QString& title) override {
        auto* dialog = newDialog(windowOf(context), title, startFolder());
        dialog->setFileMode(QFileDialog::ExistingFile);
        return openDialog<std::optional<QString>>(dialog, std::nullopt, firstSelected);
    }

    QFuture<std::optional<QString>> chooseFolder(QWidget* context, const QString& title) override {
        auto* dialog = newDialog(windowOf(context), title, startFolder());
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        return openDialog<std::optional<QString>>(dialog, std::nullopt, firstSelected);
    }

    QFuture<std::optional<QString>> saveBytes(QWidget* context, const QString& title,
                                              const QString& proposedName, const QByteArray& bytes) override {
        auto* dialog = newDialog(windowOf(context), title, documentsFolder());
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(safeFileName(proposedName));
        return openDialog<std::optional<QString>>(dialog, std::nullopt, firstSelected)
            .then([bytes](const std::optional<QString>& path) {
                if (path)
                    writeFileAtomically(*path, bytes);
                return path;
            });
    }

    QFuture<bool> openWithApp(const QString& contentPath, const QString& mimeType,
                              const QString& fileName) override {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        auto answer = [promise](bool ok) {
            promise->addResult(ok);
            promise->finish();
        };
        auto* query = new QProcess(qApp);
        // An argument list, never a shell: the MIME type is text from other devices.
        query->setProgram(QStringLiteral("xdg-mime"));
        query->setArguments({QStringLiteral("query"), QStringLiteral("default"), mimeType});
        auto done = std::make_shared<bool>(false);
        QObject::connect(query, &QProcess::errorOccurred, query,
                         [query, answer, done](QProcess::ProcessError) {
                             if (*done)
                                 return;
                             *done = true;
                             answer(false);
                             query->deleteLater();
                         });
        QObject::connect(
            query, &QProcess::finished, query,
            [query, answer, done, contentPath, mimeType, fileName](int code, QProcess::ExitStatus status) {
                if (*done)
                    return;
                *done = true;
                const QByteArray app = query->readAllStandardOutput().trimmed();
                query->deleteLater();
                if (status != QProcess::NormalExit || code != 0 || app.isEmpty()) {
                    answer(false);
                    return;
                }
                const std::optional<QString> copy = namedCopy(contentPath, mimeType, fileName);
                answer(copy && QDesktopServices::openUrl(QUrl::fromLocalFile(*copy)));
            });
        query->start();
        return promise->future();
    }

    QFuture<bool> openAddress(const QUrl& address) override {
        const QString scheme = address.scheme().toLower();
        const bool web = address.isValid() && !address.host().isEmpty() &&
                         (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
        return QtFuture::makeReadyFuture(web && QDesktopServices::openUrl(address));
    }

    QString documentsFolder() override {
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return docs.isEmpty() ? QDir::homePath() : docs;
    }

private:
    QString startFolder() {
        return lastFolder().isEmpty() || !QFileInfo(lastFolder()).isDir() ? documentsFolder() : lastFolder();
    }

    // The content copied under its own name and its type's extension into a folder only
    // this user can enter, so the opened app sees a usual file; never executable.
    static std::optional<QString> namedCopy(const QString& contentPath, const QString& mimeType,
                                            const QString& fileName) {
        static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/kelvarin-open-XXXXXX"));
        if (!root.isValid())
            return std::nullopt;
        const QString folder = root.filePath(QUuid::createUuid().toString(QUuid::Id128));
        if (!QDir().mkdir(folder))
            return std::nullopt;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString suffix = QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix();
        const QString target = folder + QLatin1Char('/') + safeFileName(fileName, suffix);
        if (!QFile::copy(contentPath, target))
            return std::nullopt;
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }
};

DesktopFiles*& installed() {
    static DesktopFiles* files = nullptr;
    return files;
}

QString roundedUnits(qint64 bytes, qint64 unit, bool oneDecimal) {
    // Half up, in whole numbers: 1280 B is 1.25 KB and reads "1.3".
    if (oneDecimal) {
        const qint64 tenths = (bytes * 10 + unit / 2) / unit;
        return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
    }
    return QString::number((bytes + unit / 2) / unit);
}

} // namespace

DesktopFiles& DesktopFiles::current() {
    static SystemDesktopFiles system;
    return installed() ? *installed() : system;
}

void DesktopFiles::setCurrent(DesktopFiles* files) {
    installed() = files;
}

void DesktopFiles::setAfterDialog(std::function<void()> hook) {
    afterDialogHook() = std::move(hook);
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Never write straight into the target: a failure must leave an earlier file whole.
    file.setDirectWriteFallback(false);
    const auto failed = [&](const QString& why) {
        file.cancelWriting();
        return FileWriteException(QStringLiteral("Could not write ") + QDir::toNativeSeparators(path) +
                                  QStringLiteral(": ") + why);
    };
    if (!file.open(QIODevice::WriteOnly))
        throw failed(file.errorString());
    if (file.write(bytes) != bytes.size())
        throw failed(file.errorString());
    if (!file.commit())
        throw FileWriteException(QStringLiteral("Could not write ") + QDir::toNativeSeparators(path) +
                                 QStringLiteral(": ") + file.errorString());
}

QString safeFileName(const QString& name, const QString& suffix) {
    QString base = name;
    const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        base = base.mid(cut + 1);
    QString clean;
    for (QChar c : base) {
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            clean.append(c);
    }
    clean = clean.trimmed();
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    clean = clean.trimmed();
    if (clean.isEmpty())
        clean = QStringLiteral("attachment");
    // The extension survives the cut: the type's own, else the name's.
    QString ext;
    if (!suffix.isEmpty()) {
        ext = QLatin1Char('.') + suffix;
        if (clean.endsWith(ext, Qt::CaseInsensitive)) {
            ext = clean.right(ext.size());
            clean.chop(ext.size());
        }
    } else if (const qsizetype dot = clean.lastIndexOf(QLatin1Char('.')); dot > 0) {
        ext = clean.mid(dot);
        clean.truncate(dot);
    }
    const auto bytes = [](const QString& text) { return QFile::encodeName(text).size(); };
    if (bytes(ext) > kMaxFileNameBytes / 2) {
        clean += ext;
        ext.clear();
    }
    if (bytes(clean) + bytes(ext) > kMaxFileNameBytes) {
        // Whole characters only (a letter with its marks, an emoji with its joiners).
        const qsizetype room = kMaxFileNameBytes - bytes(ext);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, clean);
        qsizetype keep = 0;
        for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
            if (bytes(clean.left(at)) > room)
                break;
            keep = at;
        }
        clean = clean.left(keep).trimmed();
        if (clean.isEmpty())
            clean = QStringLiteral("attachment");
    }
    return clean + ext;
}

QString formatBytes(qint64 bytes) {
    constexpr qint64 kb = 1024;
    constexpr qint64 mb = kb * 1024;
    constexpr qint64 gb = mb * 1024;
    if (bytes < kb)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < mb)
        return roundedUnits(bytes, kb, bytes < 10 * kb) + QStringLiteral(" KB");
    if (bytes < gb)
        return roundedUnits(bytes, mb, bytes < 10 * mb) + QStringLiteral(" MB");
    return roundedUnits(bytes, gb, true) + QStringLiteral(" GB");
}

} // namespace kelvarin
