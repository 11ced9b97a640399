/*
 * Tries each candidate path in order and returns the first symbol found, appending a space and the
 * error for each miss.
 */
#include "platform/module_library.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

namespace kelvarin {

QFunctionPointer resolveModule(const char* fileName, const char* builtPath, const char* symbol,
                               QString& reasons) {
    const QStringList paths{QCoreApplication::applicationDirPath() + QStringLiteral("/") +
                                QString::fromUtf8(fileName),
                            QString::fromUtf8(builtPath)};
    for (const QString& path : paths) {
        // Destroying a QLibrary does not unload its module, so the returned pointer outlives this
        // object.
        QLibrary module(path);
        if (const QFunctionPointer found = module.resolve(symbol))
            return found;
        reasons += QStringLiteral(" ") + module.errorString();
    }
    return nullptr;
}

} // namespace kelvarin
