// The one family of errors the system raises. Every error carries the English message
// that the interface shows unchanged.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace kelvarin {

class KelvarinException : public std::exception {
public:
    explicit KelvarinException(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    [[nodiscard]] const QString& message() const noexcept { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The text of a failure: our message as it stands, another exception's what(), or `fallback`.
[[nodiscard]] inline QString failureMessage(std::exception_ptr error, const QString& fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const KelvarinException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return fallback;
    }
}

// A repository or service rule refused the request.
class RuleException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

// A repeat rule could not be read; the message guides the user to a form that works.
class RecurrenceException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

// A filter query could not be compiled; [start, end) is the offending span in UTF-16 units.
class FilterException : public KelvarinException {
public:
    FilterException(QString message, int start, int end)
        : KelvarinException(std::move(message)), m_start(start), m_end(end) {}
    [[nodiscard]] int start() const noexcept { return m_start; }
    [[nodiscard]] int end() const noexcept { return m_end; }

private:
    int m_start;
    int m_end;
};

// A file or payload of an exchange format was refused (backup, CSV, import files).
class FormatException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

// A sync payload was refused; a format error like the others.
class SyncFormatException : public FormatException {
public:
    using FormatException::FormatException;
};

// An optional JSON member was present with the wrong type. Kept apart from format
// failures so callers can tell a mistyped field from a refused file.
class JsonTypeException : public KelvarinException {
public:
    using KelvarinException::KelvarinException;
};

// The sync server could not be reached or refused the request.
class SyncTransportException : public KelvarinException {
public:
    explicit SyncTransportException(QString message, bool signedOut = false)
        : KelvarinException(std::move(message)), m_signedOut(signedOut) {}
    [[nodiscard]] bool signedOut() const noexcept { return m_signedOut; }

private:
    bool m_signedOut;
};

} // namespace kelvarin
