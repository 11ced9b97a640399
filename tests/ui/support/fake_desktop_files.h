// The desktop's file dialogs, app launcher and browser, answered from the test. It installs
// itself for its lifetime. Each dialog records its title and answers what the test set:
// a list of picks, one picked file, one folder, a save path (the bytes are then written
// there like the desktop's own does, or the save fails with `saveFails`), none to cancel.
#pragma once

#include "ui/kit/desktop_files.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kelvarin::test {

class FakeDesktopFiles : public DesktopFiles {
public:
    FakeDesktopFiles();
    ~FakeDesktopFiles() override;

    QFuture<QStringList> pickFiles(QWidget* context, const QString& title) override;
    QFuture<std::optional<QString>> pickFile(QWidget* context, const QString& title) override;
    QFuture<std::optional<QString>> chooseFolder(QWidget* context, const QString& title) override;
    QFuture<std::optional<QString>> saveBytes(QWidget* context, const QString& title,
                                              const QString& proposedName, const QByteArray& bytes) override;
    QFuture<bool> openWithApp(const QString& contentPath, const QString& mimeType,
                              const QString& fileName) override;
    QFuture<bool> openAddress(const QUrl& address) override;
    QString documentsFolder() override { return documents; }

    // Answers.
    QStringList picks;
    std::optional<QString> pickedFile;
    std::optional<QString> folder;
    std::optional<QString> savePath;
    bool saveFails = false; // the save dialog itself fails
    bool opens = true;      // openWithApp and openAddress
    QString documents;      // the documents folder (a test's temporary folder)

    // What was asked.
    QStringList titles;
    struct Save {
        QString title;
        QString proposedName;
        QByteArray bytes;
    };
    QList<Save> saves;
    QList<QPair<QString, QString>> opened; // (content path, MIME type)
    QList<QUrl> addresses;
};

} // namespace kelvarin::test
