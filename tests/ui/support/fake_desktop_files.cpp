/*
 * Stands in for the desktop by recording each request in public lists and answering from public
 * fields. A test sets the answers before the code under test asks, then reads the lists
 * afterwards.
 */
#include "ui/support/fake_desktop_files.h"

namespace kelvarin::test {

FakeDesktopFiles::FakeDesktopFiles() {
    DesktopFiles::setCurrent(this);
}

FakeDesktopFiles::~FakeDesktopFiles() {
    // Leaves no current desktop rather than bringing back an earlier one, so fakes must not be
    // nested.
    DesktopFiles::setCurrent(nullptr);
}

QFuture<QStringList> FakeDesktopFiles::pickFiles(QWidget*, const QString& title) {
    titles.append(title);
    return QtFuture::makeReadyFuture(picks);
}

QFuture<std::optional<QString>> FakeDesktopFiles::pickFile(QWidget*, const QString& title) {
    titles.append(title);
    return QtFuture::makeReadyFuture(pickedFile);
}

QFuture<std::optional<QString>> FakeDesktopFiles::chooseFolder(QWidget*, const QString& title) {
    titles.append(title);
    return QtFuture::makeReadyFuture(folder);
}

QFuture<std::optional<QString>> FakeDesktopFiles::saveBytes(QWidget*, const QString& title,
                                                            const QString& proposedName,
                                                            const QByteArray& bytes) {
    titles.append(title);
    saves.append({title, proposedName, bytes});
    // The answers are copied here and captured by value, so the continuation needs neither the
    // fake nor its later settings.
    const std::optional<QString> path = savePath;
    const bool fails = saveFails;
    // Answered from the event loop, as the desktop's dialog is.
    return QtFuture::makeReadyFuture().then([path, bytes, fails]() -> std::optional<QString> {
        // Thrown inside the continuation, the failure is stored in the returned future and reaches
        // the caller when it takes the result.
        if (fails)
            throw FileWriteException(QStringLiteral("The save dialog failed"));
        // Without a path nothing is written, though the request was already recorded.
        if (path)
            writeFileAtomically(*path, bytes);
        return path;
    });
}

QFuture<bool> FakeDesktopFiles::openWithApp(const QString& contentPath, const QString& mimeType,
                                            const QString&) {
    opened.append({contentPath, mimeType});
    return QtFuture::makeReadyFuture(opens);
}

QFuture<bool> FakeDesktopFiles::openAddress(const QUrl& address) {
    addresses.append(address);
    return QtFuture::makeReadyFuture(opens);
}

} // namespace kelvarin::test
