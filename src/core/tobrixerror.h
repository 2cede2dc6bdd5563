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

private:
    QString m_message;
};
