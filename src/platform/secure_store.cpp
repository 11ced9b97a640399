#include "platform/secure_store.h"

#include <QPromise>

#include <qt6keychain/keychain.h>

#include <memory>

namespace kelvarin {

namespace {

SecureStoreException storeFailure(const QString& reason) {
    return SecureStoreException(QStringLiteral("The secure store could not be used: ") + reason);
}

template <class T> QFuture<T> failed(const QString& reason) {
    QPromise<T> p;
    p.start();
    p.setException(std::make_exception_ptr(storeFailure(reason)));
    p.finish();
    return p.future();
}

template <class Job> Job* newJob() {
    auto* job = new Job(QString::fromLatin1(KeychainSecureStore::serviceName));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    return job;
}

} // namespace

QFuture<std::optional<QString>> KeychainSecureStore::read(const QString& key) {
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto* job = newJob<QKeychain::ReadPasswordJob>();
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* j) {
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
        if (read->error() == QKeychain::NoError)
            promise->addResult(std::optional<QString>(read->textData()));
        else if (read->error() == QKeychain::EntryNotFound)
            promise->addResult(std::optional<QString>());
        else
            promise->setException(std::make_exception_ptr(storeFailure(read->errorString())));
        promise->finish();
    });
    job->start();
    return promise->future();
}

QFuture<void> KeychainSecureStore::write(const QString& key, const QString& value) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto* job = newJob<QKeychain::WritePasswordJob>();
    job->setKey(key);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* j) {
        if (j->error() != QKeychain::NoError)
            promise->setException(std::make_exception_ptr(storeFailure(j->errorString())));
        promise->finish();
    });
    job->start();
    return promise->future();
}

QFuture<void> KeychainSecureStore::remove(const QString& key) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto* job = newJob<QKeychain::DeletePasswordJob>();
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* j) {
        if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound)
            promise->setException(std::make_exception_ptr(storeFailure(j->errorString())));
        promise->finish();
    });
    job->start();
    return promise->future();
}

QFuture<std::optional<QString>> MemorySecureStore::read(const QString& key) {
    if (m_failure == Failure::all || m_failure == Failure::reads)
        return failed<std::optional<QString>>(QStringLiteral("the keyring is locked"));
    const auto it = m_values.constFind(key);
    return QtFuture::makeReadyFuture(it == m_values.cend() ? std::optional<QString>()
                                                           : std::optional<QString>(*it));
}

QFuture<void> MemorySecureStore::write(const QString& key, const QString& value) {
    if (m_failure == Failure::all || m_failure == Failure::writes)
        return failed<void>(QStringLiteral("the keyring is locked"));
    m_values.insert(key, value);
    return QtFuture::makeReadyFuture();
}

QFuture<void> MemorySecureStore::remove(const QString& key) {
    if (m_failure == Failure::all || m_failure == Failure::writes)
        return failed<void>(QStringLiteral("the keyring is locked"));
    m_values.remove(key);
    return QtFuture::makeReadyFuture();
}

} // namespace kelvarin
