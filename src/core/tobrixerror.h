#pragma once

#include <QString>
#include <exception>

// Base of every error the application shows: the French description is shown unchanged.
class TobrixError : public std::exception {
public:
    ~TobrixError() override = default;
    virtual QString description() const = 0;
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// An error reported by the file system (folder creation, copy, move…), with its French text.
class FileSystemError : public TobrixError {
public:
    explicit FileSystemError(QString message) : m_message(std::move(message)) {}
    QString description() const override { return m_message; }
    // French text for a system error number.
    static QString reason(int errnum);
    // A write, flush or close of `path` that failed with `errnum`: a full disk or quota is
    // "Espace disque insuffisant dans « FOLDER ».", anything else names the file and the reason.
    static FileSystemError writeFailed(const QString &path, int errnum);
    // True for the error numbers of a full disk or an exhausted quota.
    static bool isDiskFull(int errnum);

private:
    QString m_message;
};
